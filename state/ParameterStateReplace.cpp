#include "ParameterStateReplace.h"

#include "plugin/QuorlinParameters.h"

#include <algorithm>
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

        float defaultValue (const juce::RangedAudioParameter& parameter)
        {
            return parameter.convertFrom0to1 (parameter.getDefaultValue());
        }

        float valueToKeep (juce::AudioProcessorValueTreeState& state, const juce::RangedAudioParameter& parameter,
                           const std::vector<PresetXml::NamedValue>& values)
        {
            auto value = state.getRawParameterValue (parameter.paramID)->load();

            if (! std::isfinite (value))
                value = defaultValue (parameter);

            for (const auto& named : values)
                if (named.id == parameter.paramID)
                    value = named.hasValue ? named.value : defaultValue (parameter);

            return legalValue (parameter, value);
        }

        // The tree's parameters in the order its children stand now, then any
        // it lacks, so a saved and restored state saves the same bytes as the
        // tree the framework built before any restore.
        std::vector<juce::RangedAudioParameter*> childOrder (juce::AudioProcessorValueTreeState& state)
        {
            std::vector<juce::RangedAudioParameter*> ordered;

            const auto addOnce = [&ordered] (juce::RangedAudioParameter* parameter) {
                if (parameter != nullptr && std::find (ordered.begin(), ordered.end(), parameter) == ordered.end())
                    ordered.push_back (parameter);
            };

            for (const auto& child : state.copyState())
                if (child.hasType (paramType))
                    addOnce (state.getParameter (child.getProperty (idProperty).toString()));

            for (auto* p : state.processor.getParameters())
                if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p))
                    addOnce (state.getParameter (parameter->paramID));

            return ordered;
        }
    }

    void replace (juce::AudioProcessorValueTreeState& state, const std::vector<PresetXml::NamedValue>& values)
    {
        // Built with the tree's own type, so a root spelled in other letter
        // case does not rename the tree and every later save.
        juce::ValueTree cleaned (quorlinParameterTreeType);

        for (auto* parameter : childOrder (state))
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, parameter->paramID, nullptr);
            child.setProperty (valueProperty, valueToKeep (state, *parameter, values), nullptr);
            cleaned.appendChild (child, nullptr);
        }

        state.replaceState (cleaned);
    }

    std::unique_ptr<juce::XmlElement> createXml (juce::AudioProcessorValueTreeState& state)
    {
        auto xml = state.copyState().createXml();

        if (xml == nullptr)
            return {};

        for (auto* child : xml->getChildIterator())
        {
            if (! child->hasAttribute (valueProperty.toString()))
                continue;

            const auto value = static_cast<float> (child->getDoubleAttribute (valueProperty.toString()));

            if (std::isfinite (value))
                continue;

            auto* parameter = state.getParameter (child->getStringAttribute (idProperty.toString()));
            auto inForce = parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : 0.0f;

            if (parameter != nullptr && ! std::isfinite (inForce))
                inForce = defaultValue (*parameter);

            child->setAttribute (valueProperty, std::isfinite (inForce) ? inForce : 0.0f);
        }

        return xml;
    }
}
