#include "PluginState.h"

#include "ParameterStateReplace.h"
#include "plugin/QuorlinParameters.h"

namespace PluginState
{
    void write (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& dest)
    {
        dest.reset();

        if (auto xml = state.copyState().createXml())
            juce::AudioProcessor::copyXmlToBinary (*xml, dest);
    }

    void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

        if (xml != nullptr && xml->hasTagName (quorlinParameterTreeType))
            ParameterState::replace (state, *xml);
    }
}
