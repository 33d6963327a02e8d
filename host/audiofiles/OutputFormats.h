#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace QuorlinHost
{
    /** What the render writes, chosen by the output's extension. */
    enum class OutputFormat
    {
        wav,
        flac,
        aiff,
        mp3,
        opus,
        m4a
    };

    /** The format the file's extension names, in any case; none for an
        extension it does not write (.ogg, .txt) or for no extension. */
    std::optional<OutputFormat> outputFormatFor (const juce::File& file);

    /** The format a name such as "mp3" or "FLAC" stands for. */
    std::optional<OutputFormat> outputFormatNamed (const juce::String& name);

    /** The extension given to a file written in the format, without its dot. */
    juce::String extensionOf (OutputFormat format);

    /** "WAV", "FLAC", "AIFF", "MP3", "Opus" or "M4A". */
    juce::String nameOf (OutputFormat format);

    /** The lossy ones are encoded through FFmpeg, at a bit rate. */
    bool isLossy (OutputFormat format) noexcept;

    /** The formats and their extensions, for messages and the help. */
    juce::String writtenFormatsText();

    /** The bit rates (kb/s) the format's encoder takes, and the one it gets unasked. */
    struct BitrateRange
    {
        int lowest = 0, highest = 0, standard = 0;
    };

    BitrateRange bitrateRangeOf (OutputFormat format) noexcept;

    /** The highest bit rate (kb/s) an MP3 holds at the rate its encoder runs
        for an input of this rate (MPEG-1 at 32 kHz and up, MPEG-2 from 16 to
        24 kHz, MPEG-2.5 below): the encoder would quietly give no more. */
    int highestMp3KbpsFor (double inputRate) noexcept;
}
