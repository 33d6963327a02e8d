#include "PluginParameters.h"

#include "text/MessageText.h"
#include "text/NumberText.h"
#include "plugin/QuorlinParameters.h"

namespace QuorlinHost
{
    namespace
    {
        // The plug-in's framework numbers each VST3 parameter with the hash of
        // its string ID, top bit cleared.
        juce::String vst3IdFor (const juce::String& id)
        {
            return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
        }

        juce::String hostedIdOf (juce::AudioProcessorParameter& parameter)
        {
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
                return withId->getParameterID();

            return {};
        }

        juce::String plainText (double value)
        {
            return juce::String (value, 9).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        }
    }

    const juce::StringArray& parameterIds()
    {
        static const juce::StringArray ids { QuorlinParameterIDs::lookahead, QuorlinParameterIDs::sensitivity,
                                             QuorlinParameterIDs::inputGain, QuorlinParameterIDs::outputVolume };
        return ids;
    }

    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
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

        return hostedId;
    }

    double plainValueAt (juce::AudioProcessorParameter& parameter, float normalised)
    {
        return parameter.getText (normalised, 64).getDoubleValue();
    }

    bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error)
    {
        const auto parsed = parseDecimal (text);

        if (! parsed.has_value())
        {
            error = "\"" + quotedValue (text) + "\" is not a number";
            return false;
        }

        const auto value = *parsed;
        const auto low = plainValueAt (parameter, 0.0f);
        const auto high = plainValueAt (parameter, 1.0f);

        if (value < juce::jmin (low, high) || value > juce::jmax (low, high))
        {
            error = quotedValue (text) + " is outside the range " + juce::String (low) + " to " + juce::String (high);
            return false;
        }

        // The plug-in is handed the number that was checked, in plain decimals
        // its own text conversion reads back as that same number.
        parameter.setValueNotifyingHost (parameter.getValueForText (plainText (value)));
        return true;
    }
}
