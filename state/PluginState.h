#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The state block a host stores in its project: "VC2!", the text length,
    the parameter tree as single-line UTF-8 XML, and a zero byte. */
namespace PluginState
{
    /** Replaces dest with one state block holding the tree's current values. */
    void write (juce::AudioProcessorValueTreeState& state, juce::MemoryBlock& dest);

    /** Applies a state block; anything it does not accept changes nothing. */
    void restore (juce::AudioProcessorValueTreeState& state, const void* data, int sizeInBytes);
}
