// Arbitrary file content as the standalone program's settings file, read the
// way the program reads it at start-up. Whatever the file held, every setting
// can be asked for as XML (the framework parses it then), what is saved reads
// back to the same settings, and a second save changes nothing.

#include "FuzzChecks.h"

#include "state/SettingsFile.h"

namespace
{
    /** A folder of its own for the life of the process. */
    struct SettingsFolder
    {
        SettingsFolder()
        {
            folder.createDirectory();
        }

        ~SettingsFolder()
        {
            folder.deleteRecursively();
        }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("quorlin-fuzz-settings-" + juce::Uuid().toString());
    };

    void askForEverySettingAsXml (SettingsFile& settings)
    {
        for (const auto& key : settings.getAllProperties().getAllKeys())
            juce::ignoreUnused (settings.getXmlValue (key));
    }

    juce::StringPairArray reread (const juce::File& file)
    {
        SettingsFile settings (file);
        FuzzChecks::expect (file.existsAsFile(), "a saved settings file was refused and put aside");
        askForEverySettingAsXml (settings);
        return settings.getAllProperties();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzChecks::startFramework();
    static const SettingsFolder settingsFolder;
    const auto file = settingsFolder.folder.getChildFile ("Quorlin.settings");
    const auto damaged = settingsFolder.folder.getChildFile ("Quorlin.settings.damaged");
    damaged.deleteFile();
    FuzzChecks::expect (file.replaceWithData (data, size) || size == 0, "the settings file could not be written");

    juce::StringArray keys;
    {
        SettingsFile settings (file);
        askForEverySettingAsXml (settings);
        keys = settings.getAllProperties().getAllKeys();
        FuzzChecks::expect (keys.isEmpty() || ! damaged.exists(), "a refused file gave settings");
        FuzzChecks::expect (settings.save(), "the settings could not be saved");
    }

    const auto first = reread (file);
    FuzzChecks::expect (first.getAllKeys() == keys, "saved settings read back with other names");

    {
        SettingsFile settings (file);
        FuzzChecks::expect (settings.save(), "the settings could not be saved again");
    }

    FuzzChecks::expect (reread (file) == first, "a second save changed the settings");
    return 0;
}
