#include "StandardStreams.h"

#include "audiofiles/InterruptCleanup.h"
#include "audiofiles/OutputFormats.h"
#include "audiofiles/PartFile.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{
    bool isStream (const juce::String& name) { return name == "-"; }

    juce::File temporaryFile (const juce::String& stream, const juce::String& extension)
    {
        const auto* folder = std::getenv ("TMPDIR");
        const juce::File temporary (folder != nullptr && juce::File::isAbsolutePath (folder) ? folder : "/tmp");
        return temporary.getChildFile ("quorlin-host-" + stream + "-" + juce::String ((int) ::getpid()) + "." + extension);
    }

    /** WAV (RIFF or RF64) or FLAC, by the first bytes; empty for anything else. */
    juce::String extensionFor (const char* start, size_t size)
    {
        const auto startsWith = [&] (const char* magic) { return size >= 4 && std::memcmp (start, magic, 4) == 0; };
        return startsWith ("RIFF") || startsWith ("RF64") ? "wav" : startsWith ("fLaC") ? "flac"
                                                                                        : "";
    }

    /** A read of standard input, again where a signal interrupted it; -1 on an error. */
    ssize_t readInput (char* buffer, size_t size)
    {
        for (;;)
        {
            const auto got = ::read (STDIN_FILENO, buffer, size);

            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    bool writeAll (const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto done = ::write (STDOUT_FILENO, data, size);

            if (done < 0 && errno == EINTR)
                continue;

            if (done <= 0)
                return false;

            data += done;
            size -= (size_t) done;
        }

        return true;
    }
}

StandardStreams::~StandardStreams()
{
    if (reports != nullptr)
        std::cout.rdbuf (reports);

    for (const auto& [file, slot] : { std::pair { inputFile, inputSlot }, std::pair { outputFile, outputSlot } })
    {
        if (file != juce::File())
            file.deleteFile();

        if (slot >= 0)
            QuorlinHost::InterruptCleanup::remove (slot);
    }
}

bool StandardStreams::take (juce::StringArray& inputs, juce::String& out, juce::String& formatName, juce::String& error)
{
    const auto fromInput = inputs.indexOf ("-");
    const auto toOutput = isStream (out);

    if (fromInput >= 0 && inputs.indexOf ("-", false, fromInput + 1) >= 0)
    {
        error = "standard input (-) can be given once";
        return false;
    }

    if (fromInput >= 0 && ! toOutput
        && (inputs.size() > 1 || out.endsWithChar ('/') || juce::File::getCurrentWorkingDirectory().getChildFile (out).isDirectory()))
    {
        error = "standard input (-) is rendered alone, into -o FILE or -o -";
        return false;
    }

    if (toOutput)
    {
        if (inputs.size() > 1)
        {
            error = "-o - (standard output) takes one input";
            return false;
        }

        const auto format = formatName.isEmpty() ? std::optional (QuorlinHost::OutputFormat::wav) : QuorlinHost::outputFormatNamed (formatName);

        if (! format.has_value()
            || (*format != QuorlinHost::OutputFormat::wav && *format != QuorlinHost::OutputFormat::flac && *format != QuorlinHost::OutputFormat::mp3))
        {
            error = "-o - writes --format wav, flac or mp3 to standard output, got \"" + formatName + "\"";
            return false;
        }

        if (::isatty (STDOUT_FILENO) != 0)
        {
            error = "-o -: standard output is a terminal; send it into a pipe or a file (-o - > FILE)";
            return false;
        }

        outputFile = temporaryFile ("stdout", QuorlinHost::extensionOf (*format));
        outputFile.deleteFile();
        outputSlot = QuorlinHost::InterruptCleanup::add (outputFile);
        out = outputFile.getFullPathName();
        formatName.clear();

        // Nothing but the audio on standard output: the reports go to standard error.
        reports = std::cout.rdbuf (std::cerr.rdbuf());
    }

    if (fromInput < 0)
        return true;

    if (! receiveInput (error))
        return false;

    inputs.set (fromInput, inputFile.getFullPathName());
    return true;
}

bool StandardStreams::receiveInput (juce::String& error)
{
    if (::isatty (STDIN_FILENO) != 0)
    {
        error = "standard input (-) is a terminal; send a WAV or FLAC file into it (< FILE, or a pipe)";
        return false;
    }

    juce::HeapBlock<char> buffer (65536);
    const auto first = readInput (buffer, 65536);
    const auto extension = first > 0 ? extensionFor (buffer, (size_t) first) : juce::String();

    if (first < 0)
    {
        error = "cannot read standard input: " + QuorlinHost::systemReason (errno);
        return false;
    }

    if (extension.isEmpty())
    {
        error = "standard input (-) holds " + juce::String (first == 0 ? "nothing" : "neither a WAV nor a FLAC file")
                + "; it takes WAV or FLAC (other formats as files)";
        return false;
    }

    inputFile = temporaryFile ("stdin", extension);
    inputFile.deleteFile();
    inputSlot = QuorlinHost::InterruptCleanup::add (inputFile);
    juce::FileOutputStream held (inputFile);

    if (! held.openedOk())
    {
        error = "cannot hold standard input in " + inputFile.getFullPathName() + ": " + held.getStatus().getErrorMessage();
        return false;
    }

    for (auto got = first; got != 0; got = readInput (buffer, 65536))
    {
        if (got < 0)
        {
            error = "cannot read standard input: " + QuorlinHost::systemReason (errno);
            return false;
        }

        if (! held.write (buffer, (size_t) got))
        {
            error = "cannot hold standard input in " + inputFile.getFullPathName() + ": " + QuorlinHost::whyFileCameOutShort (inputFile);
            return false;
        }
    }

    held.flush();

    if (held.getStatus().failed())
    {
        error = "cannot hold standard input in " + inputFile.getFullPathName() + ": " + held.getStatus().getErrorMessage();
        return false;
    }

    return true;
}

juce::File StandardStreams::shown (const juce::File& file) const
{
    if (inputFile != juce::File() && file == inputFile)
        return juce::File ("/dev/stdin");

    if (outputFile != juce::File() && file == outputFile)
        return juce::File ("/dev/stdout");

    return file;
}

bool StandardStreams::sendOutput (juce::String& error)
{
    if (outputFile == juce::File())
        return true;

    juce::FileInputStream in (outputFile);

    if (! in.openedOk())
    {
        error = "cannot read the finished output " + outputFile.getFullPathName() + ": " + in.getStatus().getErrorMessage();
        return false;
    }

    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        const auto got = in.read (buffer, 65536);

        if (got <= 0)
            return true;

        if (! writeAll (buffer, (size_t) got))
        {
            // A reader that went away (EPIPE: SIGPIPE is ignored) ends the render here.
            error = "cannot write the output to standard output: " + QuorlinHost::systemReason (errno);
            return false;
        }
    }
}
