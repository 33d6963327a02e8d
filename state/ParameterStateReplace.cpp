#include "ParameterStateReplace.h"

#include "plugin/QuorlinParameters.h"

#include <cmath>

namespace ParameterState
{
    namespace
    {
        const juce::Identifier idProperty { "id" };
        const juce::Identifier valueProperty { "value" };
        const juce::Identifier paramType { "PARAM" };

        // The value the parameter itself will settle on, so the tree and the
        // parameter never disagree after the swap.
        float legalValue (const juce::RangedAudioParameter& parameter, float value)
        {
            return parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        }

        float currentValue (juce::AudioProcessorValueTreeState& state, const juce::String& paramID)
        {
            return state.getRawParameterValue (paramID)->load();
        }

        void cleanChild (juce::AudioProcessorValueTreeState& state, juce::ValueTree child, juce::StringArray& named)
        {
            const auto paramID = child.getProperty (idProperty).toString();
            auto* parameter = state.getParameter (paramID);

            if (parameter == nullptr)
                return;

            named.addIfNotAlreadyThere (paramID);

            if (! child.hasProperty (valueProperty))
            {
                child.setProperty (valueProperty, legalValue (*parameter, parameter->convertFrom0to1 (parameter->getDefaultValue())), nullptr);
                return;
            }

            const auto value = static_cast<float> (child.getProperty (valueProperty));
            const auto usable = std::isfinite (value) ? value : currentValue (state, paramID);
            child.setProperty (valueProperty, legalValue (*parameter, usable), nullptr);
        }
    }

    void replace (juce::AudioProcessorValueTreeState& state, const juce::XmlElement& root)
    {
        const auto given = juce::ValueTree::fromXml (root);

        if (! given.isValid())
            return;

        // Built with the tree's own type, so a root spelled in other letter
        // case does not rename the tree and every later save.
        juce::ValueTree cleaned (quorlinParameterTreeType);
        cleaned.copyPropertiesFrom (given, nullptr);

        juce::StringArray named;

        for (const auto& child : given)
        {
            auto copy = child.createCopy();
            cleanChild (state, copy, named);
            cleaned.appendChild (copy, nullptr);
        }

        for (auto* p : state.processor.getParameters())
        {
            if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
            {
                const auto& paramID = parameter->paramID;

                if (named.contains (paramID) || state.getParameter (paramID) == nullptr)
                    continue;

                juce::ValueTree kept (paramType);
                kept.setProperty (idProperty, paramID, nullptr);
                kept.setProperty (valueProperty, currentValue (state, paramID), nullptr);
                cleaned.appendChild (kept, nullptr);
            }
        }

        state.replaceState (cleaned);
    }
}
