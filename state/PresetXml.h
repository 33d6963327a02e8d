#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Applying a preset's XML text to the parameter tree. */
namespace PresetXml
{
    /** A root tagged exactly "Parameters" sets each parameter its children
        name, in document order, and leaves the others alone; a root whose tag
        matches the tree's type only when letter case is ignored replaces the
        whole state, as a restored host state does. Anything else, and any
        value that is not a finite number, changes nothing. */
    void apply (juce::AudioProcessorValueTreeState& state, const juce::String& xmlText);
}
