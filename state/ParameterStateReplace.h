#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Replacing the whole parameter tree from a document, the way a restored
    host state and a preset with a loosely spelled root tag both do it. */
namespace ParameterState
{
    /** Hands the tree a cleaned copy of root, under the tree's own lock.

        The copy keeps the tree's own type and holds exactly one usable value
        for every parameter the document names, and a child with the current
        value for every parameter it leaves out: a value that is not a finite
        number keeps the current one, a child without a value means the
        default. Without that a NaN would reach the audio path, and a left-out
        parameter would later be saved without any value and come back at its
        default in the next project load.
    */
    void replace (juce::AudioProcessorValueTreeState& state, const juce::XmlElement& root);
}
