#include "PresetXml.h"

#include "ParameterStateReplace.h"
#include "SafeXml.h"
#include "plugin/QuorlinNumberText.h"
#include "plugin/QuorlinParameters.h"

#include <cmath>

namespace PresetXml
{
    namespace
    {
        // The whole attribute must be one decimal number: "0.5", "-18", "1e-05".
        bool readNumber (const juce::String& text, float& result)
        {
            const auto value = QuorlinNumberText::readWhole (text.trim());

            if (! value.has_value())
                return false;

            result = static_cast<float> (*value);
            return true;
        }
    }

    Reading read (const juce::XmlElement& root)
    {
        Reading reading;
        reading.setsNamedValues = root.getTagName() == quorlinParameterTreeType.toString();
        reading.replacesWholeState = ! reading.setsNamedValues && root.hasTagName (quorlinParameterTreeType);

        if (! reading.isDocument())
            return reading;

        for (auto* child : root.getChildIterator())
        {
            NamedValue named;
            named.id = child->getStringAttribute ("id");
            named.hasValue = child->hasAttribute ("value");

            if (named.hasValue && ! readNumber (child->getStringAttribute ("value"), named.value))
            {
                reading.unusableIds.add (named.id);
                continue;
            }

            reading.values.push_back (named);
        }

        return reading;
    }

    Reading read (const juce::String& xmlText)
    {
        if (const auto root = SafeXml::parse (xmlText))
            return read (*root);

        return {};
    }

    void apply (juce::AudioProcessorValueTreeState& state, const Reading& reading)
    {
        if (reading.replacesWholeState)
        {
            ParameterState::replace (state, reading.values);
            return;
        }

        if (! reading.setsNamedValues)
            return;

        for (const auto& named : reading.values)
            if (auto* parameter = state.getParameter (named.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (named.value));
    }

    void apply (juce::AudioProcessorValueTreeState& state, const juce::String& xmlText)
    {
        apply (state, read (xmlText));
    }
}
