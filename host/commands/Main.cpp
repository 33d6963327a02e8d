#include "CheckedOutput.h"
#include "ConfigFile.h"
#include "Commands.h"
#include "MixCommand.h"
#include "OptionSuggestion.h"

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
        "         [-j N] [--pre-gain DB|auto] [--level-voices]\n"
        "         [--target-lufs L|NAME [--max-true-peak DB]] [--plot FILE.png|DIR] [--json]\n"
        "         [--bitrate K] [--format EXT] [-q | --quiet]\n"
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
        "      the plug-in takes what the ceiling would stop (NAME: podcast,\n"
        "      apple-podcasts, spotify, ebu-r128 or atsc-a85, each with its ceiling); a\n"
        "      progress bar with the time left is drawn on stderr when it is a terminal,\n"
        "      and -q (--quiet) leaves it and the text report out (messages and --json stay)\n"
        "  analyse IN... [--level-voices] [--target-lufs L|NAME [--max-true-peak DB]]\n"
        "         [--pre-gain DB|auto] [--set ID=VALUE]... [--preset NAME_OR_FILE] [--json]\n"
        "      measures each file as it is, writing nothing: loudness, range, true peak,\n"
        "      and whether it meets each named target; with render's options, what render\n"
        "      would do through the plug-in (its passes, nothing written): the voice\n"
        "      levelling's gains and each talker's level and gain, the target's gain and\n"
        "      what the output would measure\n"
        "  mix TRACK... -o OUT [--offset TRACK=SECONDS]... [--music FILE[@SECONDS]]...\n"
        "      [--music-level LU] [--duck DB] [--spill DB] [--rate HZ] [--stems DIR]\n"
        "      [--set ID=VALUE]... [--preset NAME_OR_FILE] [--block N] [--force] [-j N]\n"
        "      [--target-lufs L|NAME [--max-true-peak DB]] [--plot FILE.png] [--json]\n"
        "      [--bitrate K] [-q]\n"
        "      mixes one speech track per microphone into one stereo OUT (any format render\n"
        "      writes): each track levelled as --level-voices does toward one common level,\n"
        "      through the plug-in, and closed by --spill dB (30) while its talker is silent\n"
        "      (its voice in the other microphones is told apart from its own); music placed\n"
        "      at its start, --music-level LU against the speech (-2), ducked by --duck dB\n"
        "      (12) under speech; --stems writes each track as it enters the mix; the\n"
        "      target, its bounds and -q as in render\n"
        "  editor [--screenshot FILE.png [--force]] [--presets] [--seconds N]\n"
        "      opens the plug-in's window while audio runs\n"
        "  help, --help, -h\n"
        "      prints this usage\n"
        "  --version\n"
        "      prints the program's version\n"
        "\n"
        "--plugin defaults to ~/.vst3/Quorlin.vst3, or when there is none to the\n"
        "system-wide /usr/lib/vst3/Quorlin.vst3 (first the lib/vst3 folder beside\n"
        "this program's bin folder). Parameter IDs: lookahead (ms), sensitivity,\n"
        "inputGain (dB), outputVolume (dB). -- ends the options: what follows are files,\n"
        "even those whose names start with a dash. A long option's value may also\n"
        "follow it after \"=\" (--target-lufs=-16). Defaults for any command's options\n"
        "are read from ~/.config/quorlin/host.conf (see the manual page).\n";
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

        if (command == "--version")
        {
            std::cout << "quorlin-host " << QUORLIN_VERSION << "\n";
            return 0;
        }

        if (juce::String error; ! addConfigDefaults (args, command, error))
        {
            std::cerr << "quorlin-host: " << error << std::endl;
            return 1;
        }

        if (command == "info")
            return runInfo (args);

        if (command == "render")
            return runRender (args);

        if (command == "editor")
            return runEditor (args);

        if (command == "mix")
            return runMix (args);

        if (command == "analyse")
            return runAnalyse (args);

        if (command.isEmpty())
        {
            std::cerr << usage;
            return 2;
        }

        const auto commands = juce::StringArray { "info", "render", "mix", "analyse", "editor", "help", "--help", "--version" };
        std::cerr << "quorlin-host: unknown command " << command
                  << unknownOptionHint (command, commands).replace ("the options", "the commands") << std::endl;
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
