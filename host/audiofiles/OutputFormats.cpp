/*
 * Translates between format names, file extensions and OutputFormat values, and gives the bitrates
 * that go with the lossy formats. outputFormatFor reduces a file to its extension and leaves the
 * match to outputFormatNamed; nameOf builds on extensionOf. A format added to one of these
 * functions needs its place in the others and in writtenFormatsText too.
 */
#include "OutputFormats.h"

namespace QuorlinHost
{
    std::optional<OutputFormat> outputFormatNamed (const juce::String& name)
    {
        const auto lower = name.toLowerCase();

        if (lower == "wav")
            return OutputFormat::wav;

        if (lower == "flac")
            return OutputFormat::flac;

        if (lower == "aiff" || lower == "aif")
            return OutputFormat::aiff;

        if (lower == "mp3")
            return OutputFormat::mp3;

        if (lower == "opus")
            return OutputFormat::opus;

        if (lower == "m4a")
            return OutputFormat::m4a;

        return std::nullopt;
    }

    std::optional<OutputFormat> outputFormatFor (const juce::File& file)
    {
        const auto extension = file.getFileExtension();

        // The extension comes with its dot, so a length below 2 means there is none or only the
        // dot.
        if (extension.length() < 2)
            return std::nullopt;

        return outputFormatNamed (extension.substring (1));
    }

    juce::String extensionOf (OutputFormat format)
    {
        switch (format)
        {
            case OutputFormat::wav: return "wav";
            case OutputFormat::flac: return "flac";
            case OutputFormat::aiff: return "aiff";
            case OutputFormat::mp3: return "mp3";
            case OutputFormat::opus: return "opus";
            case OutputFormat::m4a: return "m4a";
        }

        // Reached only by a value that no case names.
        return {};
    }

    juce::String nameOf (OutputFormat format)
    {
        // Opus is a name rather than an abbreviation; the others are their extension in capitals,
        // as m4a gives M4A.
        return format == OutputFormat::opus ? juce::String ("Opus") : extensionOf (format).toUpperCase();
    }

    bool isLossy (OutputFormat format) noexcept
    {
        return format == OutputFormat::mp3 || format == OutputFormat::opus || format == OutputFormat::m4a;
    }

    juce::String writtenFormatsText()
    {
        return "WAV (.wav), FLAC (.flac), AIFF (.aiff, .aif), MP3 (.mp3), Opus (.opus) or AAC in M4A (.m4a)";
    }

    int highestMp3KbpsFor (double inputRate) noexcept
    {
        // The encoder keeps the rates MP3 has and takes 48 kHz for any other.
        const auto rate = juce::roundToInt (inputRate);
        const auto kept = rate == 8000 || rate == 11025 || rate == 12000 || rate == 16000 || rate == 22050 || rate == 24000
                          || rate == 32000 || rate == 44100 || rate == 48000;
        // The limit follows the rate encoded, not the input's: 96000 Hz is not kept, becomes 48000
        // and allows 320 kbps, while 22050 Hz stays and allows 160, and 11025 Hz allows 64.
        const auto encoded = kept ? rate : 48000;
        return encoded >= 32000 ? 320 : encoded >= 16000 ? 160
                                                         : 64;
    }

    BitrateRange bitrateRangeOf (OutputFormat format) noexcept
    {
        switch (format)
        {
            // These figures take no account of the sample rate; for MP3 below 32 kHz
            // highestMp3KbpsFor gives a lower ceiling.
            case OutputFormat::mp3: return { 32, 320, 128 };
            case OutputFormat::opus: return { 6, 510, 96 };
            case OutputFormat::m4a: return { 32, 320, 128 };
            // The lossless formats have no bitrate to choose and get the default range below.
            case OutputFormat::wav:
            case OutputFormat::flac:
            case OutputFormat::aiff: break;
        }

        return {};
    }
}
