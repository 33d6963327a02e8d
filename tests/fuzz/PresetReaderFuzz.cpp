// Arbitrary file content as a user preset and as a factory preset in the
// preset folder, each loaded the way the preset panel loads a clicked row.
// Whatever the file held, the values stay usable, the state and a preset
// saved afterwards are clean, and that preset loads back to the same values.

#include "FuzzChecks.h"

#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"

namespace
{
    const juce::String fuzzedName { "Fuzzed" };
    const juce::String savedName { "Saved" };

    /** A preset folder of its own for the life of the process. */
    struct PresetFolder
    {
        PresetFolder()
        {
            folder.createDirectory();
        }

        ~PresetFolder()
        {
            folder.deleteRecursively();
        }

        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("quorlin-fuzz-presets-" + juce::Uuid().toString());
    };

    void loadEveryRow (juce::AudioProcessorValueTreeState& state, const juce::File& folder)
    {
        for (const auto& row : PresetRows::build (folder, { fuzzedName }))
        {
            if (row.isHeader)
                continue;

            PresetXml::apply (state, PresetRows::readText (folder, row));
            FuzzChecks::expectUsableValues (state);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzChecks::startFramework();
    static const PresetFolder presets;
    const auto& folder = presets.folder;

    folder.getChildFile (savedName + PresetFiles::userExtension).deleteFile();
    FuzzChecks::expect (folder.getChildFile (fuzzedName + PresetFiles::userExtension).replaceWithData (data, size),
                        "the user preset could not be written");
    FuzzChecks::expect (folder.getChildFile (fuzzedName + PresetFiles::factoryExtension).replaceWithData (data, size),
                        "the factory preset could not be written");

    QuorlinProcessor processor;
    loadEveryRow (processor.apvts, folder);
    FuzzChecks::expectCleanState (processor);

    FuzzChecks::expect (PresetFiles::save (processor.apvts, folder, savedName) == savedName, "the preset name was refused");
    const auto savedText = PresetFiles::readUserPreset (folder.getChildFile (savedName + PresetFiles::userExtension));
    const auto savedXml = juce::parseXML (savedText);
    FuzzChecks::expect (savedXml != nullptr, "the saved preset does not parse");
    FuzzChecks::expectCleanDocument (*savedXml, processor.apvts);

    QuorlinProcessor other;
    PresetXml::apply (other.apvts, savedText);
    FuzzChecks::expectSameValues (processor.apvts, other.apvts);
    return 0;
}
