#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The IDs by which every part of the plug-in addresses its four parameters. */
namespace QuorlinParameterIDs
{
    inline constexpr const char* lookahead = "lookahead";
    inline constexpr const char* sensitivity = "sensitivity";
    inline constexpr const char* inputGain = "inputGain";
    inline constexpr const char* outputVolume = "outputVolume";
}

/** The type of the parameter tree, and so the root tag of every state block
    and preset file. A constant, so other threads need not read it from the
    tree while a restore may be swapping the tree's state. */
inline const juce::Identifier quorlinParameterTreeType { "Parameters" };

/** The four float parameters, in the order the host lists them. */
juce::AudioProcessorValueTreeState::ParameterLayout createQuorlinParameterLayout();
