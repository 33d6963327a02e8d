#include "PresetFiles.h"

#include <algorithm>
#include <vector>

namespace PresetFiles
{
    namespace
    {
        // A typed name is kept from anything that could mean a folder, here or
        // on a system whose separator is the other slash.
        bool isPlainName (const juce::String& name)
        {
            return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
        }
    }

    juce::File defaultFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
            .getChildFile (".vst3/presets/Ostravel/Quorlin");
    }

    juce::String usableName (const juce::String& typedName)
    {
        const auto name = typedName.trim();
        return isPlainName (name) ? name : juce::String();
    }

    juce::File fileFor (const juce::File& folder, const juce::String& name, const char* extension)
    {
        const auto fileName = name + extension;

        // The leading "./" keeps a name such as "~x" from being taken for a
        // home folder; the check below catches anything else that escapes.
        const auto file = folder.getChildFile ("./" + fileName);

        if (file.getParentDirectory() != folder || file.getFileName() != fileName)
            return {};

        return file;
    }

    juce::StringArray userPresetNames (const juce::File& folder)
    {
        juce::StringArray names;

        if (folder.isDirectory())
            for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + userExtension))
                names.add (file.getFileNameWithoutExtension());

        return names;
    }

    juce::String readUserPreset (const juce::File& file)
    {
        if (! file.existsAsFile())
            return {};

        return file.loadFileAsString();
    }

    juce::String readFactoryPreset (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() <= 5)
            return {};

        const auto* const begin = static_cast<const char*> (data.getData());
        const auto* const end = begin + data.getSize();
        const char marker[] = "<?xml";
        const auto* const start = std::search (begin, end, marker, marker + 5);

        if (start == end)
            return {};

        const auto* const stop = std::find (start, end, '\0');

        std::vector<juce::juce_wchar> characters;
        characters.reserve (static_cast<size_t> (stop - start) + 1);

        for (auto* c = start; c != stop; ++c)
            characters.push_back (static_cast<juce::juce_wchar> (static_cast<unsigned char> (*c)));

        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    juce::String save (juce::AudioProcessorValueTreeState& state, const juce::File& folder, const juce::String& typedName)
    {
        const auto name = usableName (typedName);

        if (name.isEmpty())
            return {};

        const auto file = fileFor (folder, name, userExtension);

        if (file == juce::File())
            return {};

        if (! folder.exists())
            folder.createDirectory();

        if (const auto xml = state.copyState().createXml())
            file.replaceWithText (xml->toString(), false, false, "\r\n");

        return name;
    }
}
