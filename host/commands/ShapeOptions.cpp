#include "ShapeOptions.h"

#include "text/NumberText.h"
#include "text/MessageText.h"

namespace
{
    bool takeWhole (Arguments& args, const char* name, juce::int64 low, juce::int64 high, int& value, juce::String& error)
    {
        juce::String text;

        if (! args.takeOption (name, text, error))
            return false;

        if (text.isEmpty())
            return true;

        const auto parsed = QuorlinHost::parseWholeNumber (text, low, high);

        if (! parsed.has_value())
        {
            error = juce::String (name) + " must be a whole number from " + juce::String (low) + " to " + juce::String (high)
                    + ", got \"" + QuorlinHost::quotedValue (text) + "\"";
            return false;
        }

        value = (int) *parsed;
        return true;
    }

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
}

bool takeShapeOptions (Arguments& args, RenderPlan& plan, juce::String& error)
{
    return takeWhole (args, "--bits", 8, 32, plan.bitsPerSample, error) && takeWhole (args, "--vbr", 0, 9, plan.vbrQuality, error);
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

    if (plan.vbrQuality >= 0 && (format != QuorlinHost::OutputFormat::mp3 || plan.bitrateKbps > 0))
    {
        error = "--vbr is for MP3 outputs" + juce::String (plan.bitrateKbps > 0 ? ", instead of --bitrate" : "") + "; "
                + fileName + (format != QuorlinHost::OutputFormat::mp3 ? " is not an MP3" : " has --bitrate");
        return false;
    }

    return true;
}
