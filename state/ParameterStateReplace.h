#pragma once

#include "PresetXml.h"

/** Replacing the whole parameter tree from a document, the way a restored
    host state and a preset with a loosely spelled root tag both do it. */
namespace ParameterState
{
    /** Hands the tree a clean state under the tree's own lock: the tree's
        own type as root and one "PARAM" child per parameter, in the tree's
        order, each with exactly "id" and "value", and nothing else the
        document may have carried.

        A parameter takes the last usable value the document names for it, a
        child without a value means the default, and a parameter the document
        leaves out (or names only with a value that is not a finite number)
        keeps its current value. Without that a NaN would reach the audio
        path, and a left-out parameter would later be saved without any value
        and come back at its default in the next project load.
    */
    void replace (juce::AudioProcessorValueTreeState& state, const std::vector<PresetXml::NamedValue>& values);

    /** The tree's current state as a document for a state block or a preset
        file. A value that is not a finite number is never written: the
        parameter's own value stands in for it, or its default when that is
        not finite either. */
    std::unique_ptr<juce::XmlElement> createXml (juce::AudioProcessorValueTreeState& state);
}
