#include "CheckedOutput.h"
#include "Commands.h"

#include "text/Utf8Text.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
    const char* usage =
        "usage: quorlin-host COMMAND [--plugin PATH] [options]\n"
        "\n"
        "  info [--json]\n"
        "      what a host sees: identity, channels, parameters, latency\n"
        "  render IN... -o OUT_OR_DIR [--set ID=VALUE]... [--preset NAME_OR_FILE]\n"
        "         [--block N] [--float] [--keep-latency] [--force | --skip-existing]\n"
        "         [-j N] [--pre-gain DB|auto] [--level-voices] [--target-lufs L [--max-true-peak DB]]\n"
        "         [--plot FILE.png|DIR] [--json] [--bitrate K] [--format EXT]\n"
        "         [--tag KEY=VALUE]... [--cover FILE] [--chapters FILE] [--bits N] [--vbr Q]\n"
        "         [--mono] [--sample-rate HZ]\n"
        "      levels WAV, AIFF, FLAC, MP3, M4A, Opus or Ogg Vorbis files offline into\n"
        "      WAV, FLAC, AIFF, MP3, Opus or M4A files, chosen by the output's extension\n"
        "      (.wav .flac .aiff .aif .mp3 .opus .m4a; into a folder, --format EXT, default\n"
        "      wav); - as IN reads a WAV or FLAC file from standard input, -o - writes\n"
        "      --format wav, flac or mp3 to standard output (the report on standard error);\n"
        "      --mono and --sample-rate shape the input before the plug-in and the target;\n"
        "      --bitrate in kb/s: MP3 32-320 (128), Opus 6-510 (96), M4A 32-320 (128);\n"
        "      --skip-existing keeps every output that exists and renders only the missing\n"
        "      ones; --level-voices, before the plug-in, evens out talkers and passages\n"
        "      (each turn toward the loud speech, +30 dB at most, the lift taken out\n"
        "      between words and in pauses; music and steady noise left alone; peaks\n"
        "      kept at -1 dBFS or below); with --target-lufs a true-peak limiter after\n"
        "      the plug-in takes what the ceiling would stop\n"
        "  editor [--screenshot FILE.png [--force]] [--presets] [--seconds N]\n"
        "      opens the plug-in's window while audio runs\n"
        "  help, --help, -h\n"
        "      prints this usage\n"
        "\n"
        "--plugin defaults to ~/.vst3/Quorlin.vst3, or when there is none to the\n"
        "system-wide /usr/lib/vst3/Quorlin.vst3 (first the lib/vst3 folder beside\n"
        "this program's bin folder). Parameter IDs: lookahead (ms), sensitivity,\n"
        "inputGain (dB), outputVolume (dB). -- ends the options: what follows are files,\n"
        "even those whose names start with a dash.\n";
}

namespace
{
    /** Output that could not all be written (a reader of the pipe that
        ended early, a full disk) is an error, with the system's reason. */
    int checkOutputWritten (const CheckedOutput& output, int status)
    {
        std::cout.flush();

        if (output.firstError() == 0 && ! std::cout.fail())
            return status;

        const auto why = output.firstError() != 0 ? output.firstError() : EIO;
        std::cerr << "quorlin-host: cannot write its output: " << std::strerror (why) << std::endl;
        return status != 0 ? status : 1;
    }

    int runCommand (int argc, char** argv)
    {
        // A name in another encoding would be read as another name: refused, shown byte for byte.
        for (int i = 1; i < argc; ++i)
            if (! QuorlinHost::isValidUtf8 (argv[i]))
            {
                std::cerr << "quorlin-host: \"" << QuorlinHost::escapedBytes (argv[i])
                          << "\" is not UTF-8 text; file names and values must be UTF-8 (rename the file)\n";
                return 2;
            }

        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        const auto command = juce::String (argc > 1 ? argv[1] : "");
        Arguments args (argc, argv, 2);
        const auto asksForHelp = [&] (const juce::String& word) { return word == "--help" || word == "-h"; };

        if (asksForHelp (command) || command == "help" || (argc > 2 && asksForHelp (argv[2])))
        {
            std::cout << usage;
            return 0;
        }

        if (command == "info")
            return runInfo (args);

        if (command == "render")
            return runRender (args);

        if (command == "editor")
            return runEditor (args);

        std::cerr << (command.isEmpty() ? juce::String() : "quorlin-host: unknown command " + command + "\n") << usage;
        return 2;
    }
}

int main (int argc, char** argv)
{
    // The plug-in module's framework opens the X display from its message
    // thread as soon as an instance is made, trying ":0" when DISPLAY is
    // unset, though only the editor shows anything: a display that never
    // answers would hang a headless render. Every other command runs with
    // DISPLAY naming no display, which fails at once without a connection;
    // this comes before any thread starts, so nothing reads it meanwhile.
    if (argc < 2 || std::strcmp (argv[1], "editor") != 0)
        ::setenv ("DISPLAY", "none", 1);

    // A closed pipe or a file-size limit fails the write that meets it, which
    // reports it and cleans up, rather than ending the program where it stands.
    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGXFSZ, SIG_IGN);
    const CheckedOutput output;
    const auto status = runCommand (argc, argv);
    return checkOutputWritten (output, status);
}
