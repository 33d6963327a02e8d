#pragma once

#include <juce_core/juce_core.h>

/** One line of the preset list: a preset, or the "FACTORY" or "USER"
    section header. At most one of the two flags is set. */
struct PresetRow
{
    juce::String name;
    bool isFactory = false;
    bool isHeader = false;
};

namespace PresetRows
{
    /** "FACTORY" and the factory names (neither when there are none), "USER",
        then the user presets found in folder. Never creates the folder. */
    juce::Array<PresetRow> build (const juce::File& folder, const juce::StringArray& factoryNames);

    /** The XML text of the row's preset file, or an empty string for a header,
        a missing file or one without usable text. */
    juce::String readText (const juce::File& folder, const PresetRow& row);
}
