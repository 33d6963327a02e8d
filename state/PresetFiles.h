#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "SafeXml.h"

/** The preset folder and the files in it: user presets are "*.preset" XML
    text files, factory presets "*.vstpreset" files carrying a state block. */
namespace PresetFiles
{
    inline constexpr const char* userExtension = ".preset";
    inline constexpr const char* factoryExtension = ".vstpreset";

    /** The largest user preset file read, in bytes: the guarded parser's cap. */
    inline constexpr size_t maxUserFileBytes = SafeXml::maxTextBytes;

    /** The largest factory preset file read, in bytes; only the state text
        inside it is used, and that is held to the parser's cap. */
    inline constexpr size_t maxFactoryFileBytes = 1024 * 1024;

    /** A file's text, or why there is none. */
    struct FileText
    {
        juce::String text;
        juce::String problem; // empty when the text was read

        bool wasRead() const noexcept { return problem.isEmpty(); }
    };

    /** ".vst3/presets/Ostravel/Quorlin" under the user's home folder. */
    juce::File defaultFolder();

    /** The trimmed name, or an empty string when the name could not stand
        for a listed file directly inside the folder: empty or blank,
        starting with "." (which also refuses "." and ".."), holding a
        path separator, or too long for its file name to fit in 255 bytes. */
    juce::String usableName (const juce::String& typedName);

    /** The file of the preset name with the given extension directly inside
        folder, or a default File when the name would lead anywhere else.
        Any name a listed file has is found again, so every row loads. */
    juce::File fileFor (const juce::File& folder, const juce::String& name, const char* extension);

    /** Names of the user presets in folder, in the order the directory
        yields them; no sub-folders. A missing folder has none. Hidden files
        (a name starting with ".", as a save's temporary file has) and
        anything that is not a regular file after following links (a FIFO,
        a device, a folder) are left out. */
    juce::StringArray userPresetNames (const juce::File& folder);

    /** The whole file as text (UTF-8, or UTF-16 after a byte-order mark);
        empty when it is not an existing regular file, is larger than
        maxUserFileBytes or is not valid text. Never blocks on a FIFO or a
        device and never reads more than the cap and one byte. */
    juce::String readUserPreset (const juce::File& file);

    /** The same, saying why when there is no text. */
    FileText loadUserPreset (const juce::File& file);

    /** The state text inside a factory file: from the first "<?xml" up to
        the first zero byte or the end, one character per byte. Empty when
        the file is missing, not a regular file, larger than
        maxFactoryFileBytes, too short or holds no "<?xml". */
    juce::String readFactoryPreset (const juce::File& file);

    /** Writes the current parameter values as a user preset named by the
        trimmed typedName, creating the folder if needed and replacing a file
        of that name through a hidden temporary file in the same folder that
        is moved over it only once every byte is written and flushed, so no
        half-written preset is ever left behind: on any failure the temporary
        file is removed and an old preset of that name stays as it was.
        Returns the name used, or an empty string when the name was refused
        and nothing was attempted; a failed write is not reported. */
    juce::String save (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::String& typedName);
}
