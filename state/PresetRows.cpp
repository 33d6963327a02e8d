#include "PresetRows.h"

#include "PresetFiles.h"

namespace PresetRows
{
    juce::Array<PresetRow> build (const juce::File& folder, const juce::StringArray& factoryNames)
    {
        juce::Array<PresetRow> rows;

        // No heading over a section that could never hold a row.
        if (! factoryNames.isEmpty())
            rows.add ({ "FACTORY", false, true });

        for (const auto& name : factoryNames)
            rows.add ({ name, true, false });

        rows.add ({ "USER", false, true });

        for (const auto& name : PresetFiles::userPresetNames (folder))
            rows.add ({ name, false, false });

        return rows;
    }

    juce::String readText (const juce::File& folder, const PresetRow& row)
    {
        if (row.isHeader)
            return {};

        if (row.isFactory)
            return PresetFiles::readFactoryPreset (PresetFiles::fileFor (folder, row.name, PresetFiles::factoryExtension));

        return PresetFiles::readUserPreset (PresetFiles::fileFor (folder, row.name, PresetFiles::userExtension));
    }
}
