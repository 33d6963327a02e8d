#pragma once

#include <juce_core/juce_core.h>

#include <streambuf>

/** "-" as render's input (a WAV or FLAC file on standard input) and as its
    output (-o - with --format wav, flac or mp3: the file on standard output).
    Every pass reads the input from its start, so standard input is held
    whole in a temporary file first; the output is written into a temporary
    file of its own and sent once complete, so a render that is refused or
    fails sends nothing. While the output goes to standard output, the
    reports go to standard error. The temporary files go with this, and
    with a signal that ends the program. */
class StandardStreams
{
public:
    StandardStreams() = default;
    ~StandardStreams();

    /** Takes "-" among the inputs and as out: checks how they are used, reads
        standard input into its file and puts that file's name in inputs, and
        the output's file in out (with the format --format names, which is
        then used up). */
    bool take (juce::StringArray& inputs, juce::String& out, juce::String& formatName, juce::String& error);

    /** The name a report gives the file: /dev/stdin or /dev/stdout for the ones that stand for those. */
    juce::File shown (const juce::File& file) const;

    /** With -o -, the finished output onto standard output; the system's reason when it cannot all be written. */
    bool sendOutput (juce::String& error);

private:
    bool receiveInput (juce::String& error);

    juce::File inputFile, outputFile;
    int inputSlot = -1, outputSlot = -1;
    std::streambuf* reports = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StandardStreams)
};
