#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The standalone program's settings (its audio device, its window's place,
    the plug-in's last state), kept in the framework's XML properties layout:
    a "PROPERTIES" root with one "VALUE" child per setting, holding its text
    in "val" or, for a setting that is itself a document, as its child.

    The framework's own properties file hands the whole file to its XML
    parser (and a file that is not XML to a binary and gzip reader), and
    parses every value again when it saves; a damaged or hostile file there
    stops the program from starting. Here the file is read only when it is a
    regular file within the guarded parser's caps and its text passes that
    parser; a value that holds markup is kept only when it is a document the
    guard accepts, since the framework parses such a value whenever it is
    asked for as XML. A file that is there but refused is renamed to its name
    followed by ".damaged" (then ".damaged.2" up to ".damaged.10", the oldest
    of these going once all are taken), so its bytes are kept for the user,
    and the program starts with default settings that it saves in its place.
*/
class SettingsFile final : public juce::PropertySet,
                           private juce::Timer
{
public:
    explicit SettingsFile (const juce::File& fileToUse);
    ~SettingsFile() override;

    /** Writes the settings if they changed since they were read or written. */
    bool saveIfNeeded();

    /** Writes the settings now, replacing the file only once all is written. */
    bool save();

    const juce::File& getFile() const noexcept { return file; }

    /** Where the refused file was kept; juce::File() when the file was read or there was none. */
    const juce::File& getDamagedFile() const noexcept { return damagedFile; }

private:
    void propertyChanged() override;
    void timerCallback() override;

    bool load();

    const juce::File file;
    juce::File damagedFile;
    bool needsWriting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
