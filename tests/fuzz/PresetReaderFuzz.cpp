// Arbitrary file content as a user preset and as a factory preset in the
// preset folder, each loaded the way the preset panel loads a clicked row.
// Whatever the file held, the values stay usable, the state and a preset
// saved afterwards are clean, and that preset loads back to the same values.
// The reading the host tool makes of a user preset (load, read, apply) must
// give the values the panel's click gives.

#include "FuzzChecks.h"

#include "state/PresetFiles.h"
#include "state/PresetRows.h"
#include "state/PresetXml.h"
#include "state/SafeXml.h"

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

    void expectOneReader (const juce::File& folder)
    {
        QuorlinProcessor clicked;
        PresetXml::apply (clicked.apvts, PresetRows::readText (folder, { fuzzedName, false, false }));

        QuorlinProcessor read;
        const auto loaded = PresetFiles::loadUserPreset (PresetFiles::fileFor (folder, fuzzedName, PresetFiles::userExtension));

        if (loaded.wasRead())
        {
            const auto reading = PresetXml::read (loaded.text);

            for (const auto& named : reading.values)
                FuzzChecks::expect (std::isfinite (named.value), "a reading holds a value that is not finite");

            PresetXml::apply (read.apvts, reading);
        }

        FuzzChecks::expectSameValues (clicked.apvts, read.apvts);
    }

    /** The guarded parser straight on the bytes: it accepts what it parses. */
    void expectGuardedParse (const uint8_t* data, size_t size)
    {
        const auto* const text = reinterpret_cast<const char*> (data);

        if (SafeXml::parse (text, size) != nullptr)
            FuzzChecks::expect (SafeXml::isAcceptable (text, size), "the guarded parser parsed a text it refuses");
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

    expectOneReader (folder);
    expectGuardedParse (data, size);
    return 0;
}
