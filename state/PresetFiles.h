#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The preset folder and the files in it: user presets are "*.preset" XML
    text files, factory presets "*.vstpreset" files carrying a state block. */
namespace PresetFiles
{
    inline constexpr const char* userExtension = ".preset";
    inline constexpr const char* factoryExtension = ".vstpreset";

    /** ".vst3/presets/Ostravel/Quorlin" under the user's home folder. */
    juce::File defaultFolder();

    /** The trimmed name, or an empty string when the name could not stand
        for a file directly inside the folder: empty or blank, "." or "..",
        or holding a path separator. */
    juce::String usableName (const juce::String& typedName);

    /** The file of the preset name with the given extension directly inside
        folder, or a default File when the name would lead anywhere else.
        Any name a listed file has is found again, so every row loads. */
    juce::File fileFor (const juce::File& folder, const juce::String& name, const char* extension);

    /** Names of the user presets in folder, in the order the directory
        yields them; no sub-folders. A missing folder has none. */
    juce::StringArray userPresetNames (const juce::File& folder);

    /** The whole file as text (UTF-8, or UTF-16 after a byte-order mark);
        empty when it is not an existing file. */
    juce::String readUserPreset (const juce::File& file);

    /** The state text inside a factory file: from the first "<?xml" up to
        the first zero byte or the end, one character per byte. Empty when
        the file is missing, too short or holds no "<?xml". */
    juce::String readFactoryPreset (const juce::File& file);

    /** Writes the current parameter values as a user preset named by the
        trimmed typedName, creating the folder if needed and replacing a file
        of that name through a temporary file, so no half-written preset is
        ever left behind. Returns the name used, or an empty string when the
        name was refused and nothing was attempted; a failed write is not
        reported. */
    juce::String save (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::String& typedName);
}
