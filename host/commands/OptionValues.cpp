#include "OptionValues.h"

#include "NamedTargets.h"

#include "hosting/PluginParameters.h"
#include "hosting/Presets.h"
#include "text/MessageText.h"
#include "text/NumberText.h"

namespace
{
    /** The one whole-number reading; the refusal quotes the value given when showValue is set. */
    bool takeWhole (Arguments& args, const juce::String& name, juce::int64 low, juce::int64 high, const juce::String& what,
                    bool showValue, int& value, juce::String& error)
    {
        juce::String text;

        if (! args.takeOption (name, text, error))
            return false;

        if (text.isEmpty())
            return true;

        const auto parsed = QuorlinHost::parseWholeNumber (text, low, high);

        if (! parsed.has_value())
        {
            error = name + " must be " + what;

            if (showValue)
                error << ", got \"" << QuorlinHost::quotedValue (text) << "\"";

            return false;
        }

        value = (int) *parsed;
        return true;
    }
}

bool takeDecimal (Arguments& args, const juce::String& name, double low, double high, const juce::String& what,
                  std::optional<double>& value, juce::String& error)
{
    juce::String text;

    if (! args.takeOption (name, text, error))
        return false;

    if (text.isEmpty())
        return true;

    value = QuorlinHost::parseDecimal (text);

    if (! value.has_value() || *value < low || *value > high)
    {
        error = name + " must be " + what + ", got \"" + QuorlinHost::quotedValue (text) + "\"";
        return false;
    }

    return true;
}

bool takeWholeNumber (Arguments& args, const juce::String& name, juce::int64 low, juce::int64 high, const juce::String& what,
                      int& value, juce::String& error)
{
    return takeWhole (args, name, low, high, what, false, value, error);
}

bool takeWholeNumberInRange (Arguments& args, const juce::String& name, juce::int64 low, juce::int64 high, int& value,
                             juce::String& error)
{
    return takeWhole (args, name, low, high, "a whole number from " + juce::String (low) + " to " + juce::String (high), true,
                      value, error);
}

bool applySettings (juce::AudioPluginInstance& plugin, const juce::String& preset, const juce::StringArray& settings,
                    juce::String& error)
{
    if (preset.isNotEmpty() && ! QuorlinHost::applyPreset (plugin, QuorlinHost::resolvePreset (preset), error))
        return false;

    for (const auto& setting : settings)
    {
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false);
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false);

        if (! setting.containsChar ('=') || id.isEmpty())
        {
            error = "--set needs ID=VALUE, got \"" + QuorlinHost::quotedValue (setting) + "\"";
            return false;
        }

        auto* parameter = QuorlinHost::findParameter (plugin, id);

        if (parameter == nullptr)
        {
            error = "unknown parameter ID \"" + QuorlinHost::quotedValue (id) + "\" (known: "
                    + QuorlinHost::parameterIds().joinIntoString (", ") + ")";
            return false;
        }

        if (! QuorlinHost::setPlainValue (*parameter, value, error))
        {
            error = "--set " + id + ": " + error;
            return false;
        }
    }

    return true;
}

bool takeQuiet (Arguments& args)
{
    const auto quiet = args.takeFlag ("--quiet");
    return args.takeFlag ("-q") || quiet;
}

bool takeTarget (Arguments& args, std::optional<double>& targetLufs, double& maxTruePeakDbtp, juce::String& error)
{
    std::optional<double> ceiling;
    juce::String targetText;

    if (! args.takeOption ("--target-lufs", targetText, error)
        || ! takeDecimal (args, "--max-true-peak", -20.0, 0.0, "a true peak from -20 to 0 (dBTP)", ceiling, error))
        return false;

    // A name gives the loudness and the ceiling its publisher sets; --max-true-peak still overrides the ceiling.
    const auto* named = findNamedTarget (targetText);
    const auto number = QuorlinHost::parseDecimal (targetText);

    if (named != nullptr)
        targetLufs = named->lufs;
    else if (number.has_value() && *number >= -70.0 && *number <= 0.0)
        targetLufs = *number;
    else if (targetText.isNotEmpty())
    {
        error = "--target-lufs must be a loudness from -70 to 0 (LUFS) or one of " + namedTargetsText() + ", got \"" + QuorlinHost::quotedValue (targetText) + "\"";
        return false;
    }

    if (ceiling.has_value() && ! targetLufs.has_value())
    {
        error = "--max-true-peak is the ceiling for --target-lufs, which is not given";
        return false;
    }

    maxTruePeakDbtp = ceiling.value_or (named != nullptr ? named->maxTruePeakDbtp : -1.0);
    return true;
}
