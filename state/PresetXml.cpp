#include "PresetXml.h"

#include "ParameterStateReplace.h"
#include "plugin/QuorlinParameters.h"

#include <cmath>

namespace PresetXml
{
    namespace
    {
        void setNamedParameters (juce::AudioProcessorValueTreeState& state, const juce::XmlElement& root)
        {
            for (auto* child : root.getChildIterator())
            {
                const auto value = static_cast<float> (child->getDoubleAttribute ("value"));

                // A NaN or an infinity would pass the range's clamp and reach
                // the compressor.
                if (! std::isfinite (value))
                    continue;

                if (auto* parameter = state.getParameter (child->getStringAttribute ("id")))
                    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            }
        }
    }

    void apply (juce::AudioProcessorValueTreeState& state, const juce::String& xmlText)
    {
        const auto root = juce::parseXML (xmlText);

        if (root == nullptr)
            return;

        if (root->getTagName() == quorlinParameterTreeType.toString())
            setNamedParameters (state, *root);
        else if (root->hasTagName (quorlinParameterTreeType))
            ParameterState::replace (state, *root);
    }
}
