/*
 * Finds a hosted plug-in's parameters by their string IDs and sets them from text. The host side
 * knows them only by hashed numbers, so findParameter() hashes the wanted ID and compares, while
 * idOf() goes back by hashing each known ID. setPlainValue() checks the text against the range the
 * plug-in itself prints, then leaves the conversion to the plug-in.
 */
#include "PluginParameters.h"

#include <cmath>
#include <cstdlib>

namespace QuorlinHost
{
    namespace
    {
        // The plug-in's framework numbers each VST3 parameter with the hash of
        // its string ID, top bit cleared.
        juce::String vst3IdFor (const juce::String& id)
        {
            // The cast comes before the mask so that a negative hash prints as an unsigned number:
            // -1 becomes 2147483647.
            return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
        }

        juce::String hostedIdOf (juce::AudioProcessorParameter& parameter)
        {
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
                return withId->getParameterID();

            // An empty ID matches nothing, since a hashed one has at least one digit.
            return {};
        }

        // Plain decimal notation only: the plug-in reads the text with the
        // framework's number parser, which knows neither hexadecimal nor
        // "inf", so anything else would be checked as one value and set as another.
        bool parseNumber (const juce::String& text, double& value)
        {
            const auto digits = text.trim().toStdString();

            if (! text.trim().containsOnly ("0123456789+-.eE"))
                return false;

            char* end = nullptr;
            value = std::strtod (digits.c_str(), &end);
            // The parse must use up the whole text: "1.5-2" passes the character check, but strtod
            // stops after 1.5. "1e999" overflows to infinity and is refused by the last test,
            // blank text by the first.
            return ! digits.empty() && end == digits.c_str() + digits.size() && std::isfinite (value);
        }
    }

    const juce::StringArray& parameterIds()
    {
        static const juce::StringArray ids { "lookahead", "sensitivity", "inputGain", "outputVolume" };
        return ids;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        // An empty string hashes to 0 and would otherwise be looked up as parameter "0".
        if (id.isEmpty())
            return nullptr;

        const auto wanted = vst3IdFor (id);

        for (auto* parameter : plugin.getParameters())
            if (hostedIdOf (*parameter) == wanted)
                return parameter;

        return nullptr;
    }

    juce::String idOf (juce::AudioProcessorParameter& parameter)
    {
        const auto hostedId = hostedIdOf (parameter);

        for (const auto& id : parameterIds())
            if (vst3IdFor (id) == hostedId)
                return id;

        // A parameter outside the known list is named by its hosted ID.
        return hostedId;
    }

    double plainValueAt (juce::AudioProcessorParameter& parameter, float normalised)
    {
        // Reads the leading number of the display text and ignores a unit after it, so "-12.0 dB"
        // would give -12.
        return parameter.getText (normalised, 64).getDoubleValue();
    }

    bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error)
    {
        auto value = 0.0;

        if (! parseNumber (text, value))
        {
            error = "\"" + text + "\" is not a number";
            return false;
        }

        const auto low = plainValueAt (parameter, 0.0f);
        const auto high = plainValueAt (parameter, 1.0f);

        // Both ends are allowed. They are sorted first, as a parameter's plain value may fall
        // while its normalised value rises.
        if (value < juce::jmin (low, high) || value > juce::jmax (low, high))
        {
            error = text.trim() + " is outside the range " + juce::String (low) + " to " + juce::String (high);
            return false;
        }

        // The parsed value served only for the checks; the plug-in turns the text itself into the
        // normalised value that is set.
        parameter.setValueNotifyingHost (parameter.getValueForText (text.trim()));
        return true;
    }
}
