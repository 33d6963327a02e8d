#include "ShapeOptions.h"

#include "OptionValues.h"

#include "audiofiles/MediaLimits.h"

namespace
{
    // The depths the framework's writers take, as outputBits() in OutputChoice.cpp.
    juce::Array<int> depthsOf (QuorlinHost::OutputFormat format)
    {
        switch (format)
        {
            case QuorlinHost::OutputFormat::wav: return { 8, 16, 24 };
            case QuorlinHost::OutputFormat::flac: return { 16, 24 };
            case QuorlinHost::OutputFormat::aiff: return { 8, 16, 24 };
            case QuorlinHost::OutputFormat::mp3:
            case QuorlinHost::OutputFormat::opus:
            case QuorlinHost::OutputFormat::m4a:
            default: return {};
        }
    }

    /** The rates a lossy output is encoded at (its encoder's); none for a
        lossless one, which takes any rate the host reads. */
    juce::Array<int> ratesOf (QuorlinHost::OutputFormat format)
    {
        switch (format)
        {
            case QuorlinHost::OutputFormat::mp3: return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
            case QuorlinHost::OutputFormat::opus: return { 48000 };
            case QuorlinHost::OutputFormat::m4a: return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000 };
            case QuorlinHost::OutputFormat::wav:
            case QuorlinHost::OutputFormat::flac:
            case QuorlinHost::OutputFormat::aiff:
            default: return {};
        }
    }

    juce::String listed (const juce::Array<int>& values)
    {
        juce::StringArray names;

        for (const auto value : values)
            names.add (juce::String (value));

        return names.size() < 2 ? names.joinIntoString ("")
                                : names.joinIntoString (", ", 0, names.size() - 1) + " or " + names[names.size() - 1];
    }
}

bool takeShapeOptions (Arguments& args, RenderPlan& plan, juce::String& error)
{
    plan.mono = args.takeFlag ("--mono");
    return takeWholeNumberInRange (args, "--bits", 8, 32, plan.bitsPerSample, error) && takeWholeNumberInRange (args, "--vbr", 0, 9, plan.vbrQuality, error)
           && takeWholeNumberInRange (args, "--sample-rate", (juce::int64) QuorlinHost::MediaLimits::minSampleRate,
                                      (juce::int64) QuorlinHost::MediaLimits::maxSampleRate, plan.sampleRate, error);
}

bool checkShapeFor (const RenderPlan& plan, QuorlinHost::OutputFormat format, const juce::String& fileName, juce::String& error)
{
    if (plan.bitsPerSample > 0)
    {
        const auto depths = depthsOf (format);

        if (plan.asFloat || ! depths.contains (plan.bitsPerSample))
        {
            juce::StringArray names;

            for (const auto bits : depths)
                names.add (juce::String (bits));

            error = "--bits " + juce::String (plan.bitsPerSample) + " for " + fileName + ": "
                    + (depths.isEmpty() ? juce::String ("a lossy output has no sample depth")
                                        : QuorlinHost::nameOf (format) + " is written at " + names.joinIntoString (", ", 0, names.size() - 1)
                                              + " or " + names[names.size() - 1] + " bits" + (format == QuorlinHost::OutputFormat::wav ? " (32-bit float: --float)" : ""))
                    + (plan.asFloat ? "; --float sets 32 bits" : "");
            return false;
        }
    }

    if (const auto rates = ratesOf (format); plan.sampleRate > 0 && ! rates.isEmpty() && ! rates.contains (plan.sampleRate))
    {
        error = "--sample-rate " + juce::String (plan.sampleRate) + " for " + fileName + ": " + QuorlinHost::nameOf (format)
                + " is written at " + listed (rates) + " Hz";
        return false;
    }

    if (plan.vbrQuality >= 0 && (format != QuorlinHost::OutputFormat::mp3 || plan.bitrateKbps > 0))
    {
        error = "--vbr is for MP3 outputs" + juce::String (plan.bitrateKbps > 0 ? ", instead of --bitrate" : "") + "; "
                + fileName + (format != QuorlinHost::OutputFormat::mp3 ? " is not an MP3" : " has --bitrate");
        return false;
    }

    return true;
}
