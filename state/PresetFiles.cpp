#include "PresetFiles.h"

#include "ParameterStateReplace.h"
#include "RegularFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace PresetFiles
{
    namespace
    {
        // A typed name is kept from anything that could mean a folder, here or
        // on a system whose separator is the other slash, and from a leading
        // dot: such a file would be hidden, and hidden files are not listed.
        bool isPlainName (const juce::String& name)
        {
            return name.isNotEmpty() && ! name.startsWithChar ('.') && ! name.containsAnyOf ("/\\");
        }

        // The longest file name the usual Linux file systems hold, in bytes.
        constexpr size_t maxFileNameBytes = 255;

        // A name whose file could never be written is refused before anything
        // is tried, so a too-long name is kept to be shortened, not lost.
        bool fitsAFileName (const juce::String& name)
        {
            return name.getNumBytesAsUTF8() + std::strlen (userExtension) <= maxFileNameBytes;
        }

        bool isRegularFile (const juce::File& file)
        {
            struct stat info
            {
            };
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
        }

        // UTF-16 after its byte-order mark, otherwise UTF-8 with or without one.
        bool decodeText (const juce::MemoryBlock& data, juce::String& text)
        {
            const auto* const bytes = static_cast<const char*> (data.getData());
            const auto size = data.getSize();

            if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
            {
                text = juce::String::createStringFromData (bytes, static_cast<int> (size));
                return true;
            }

            const auto skip = size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes) ? 3u : 0u;

            if (! SafeXml::isValidUtf8 (bytes + skip, size - skip))
                return false;

            text = juce::String::fromUTF8 (bytes + skip, static_cast<int> (size - skip));
            return true;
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
        return isPlainName (name) && fitsAFileName (name) ? name : juce::String();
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
                if (! file.getFileName().startsWithChar ('.') && isRegularFile (file))
                    names.add (file.getFileNameWithoutExtension());

        return names;
    }

    FileText loadUserPreset (const juce::File& file)
    {
        FileText result;
        juce::MemoryBlock data;
        result.problem = RegularFile::read (file, maxUserFileBytes, data);

        if (result.wasRead() && ! decodeText (data, result.text))
            result.problem = "is not UTF-8 or UTF-16 text";

        if (! result.wasRead())
            result.text.clear();

        return result;
    }

    juce::String readUserPreset (const juce::File& file)
    {
        return loadUserPreset (file).text;
    }

    juce::String readFactoryPreset (const juce::File& file)
    {
        juce::MemoryBlock data;

        if (RegularFile::read (file, maxFactoryFileBytes, data).isNotEmpty() || data.getSize() <= 5)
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

        if (const auto xml = ParameterState::createXml (state))
        {
            juce::MemoryOutputStream text;
            text.writeText (xml->toString(), false, false, "\r\n");
            RegularFile::writeReplacing (file, text.getMemoryBlock());
        }

        return name;
    }
}
