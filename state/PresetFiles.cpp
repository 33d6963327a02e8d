#include "PresetFiles.h"

#include "ParameterStateReplace.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

        bool isRegularFile (const juce::File& file)
        {
            struct stat info
            {
            };
            return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
        }

        class FileDescriptor
        {
        public:
            explicit FileDescriptor (int d) noexcept : fd (d) {}
            ~FileDescriptor() { closeNow(); }

            bool isOpen() const noexcept { return fd >= 0; }
            int get() const noexcept { return fd; }

            bool closeNow() noexcept
            {
                const auto wasOpen = fd >= 0;
                const auto closed = wasOpen && ::close (fd) == 0;
                fd = -1;
                return ! wasOpen || closed;
            }

        private:
            int fd;

            JUCE_DECLARE_NON_COPYABLE (FileDescriptor)
        };

        /** Reads a regular file of at most cap bytes. The open does not wait
            for a FIFO's writer, and the type is checked on the open file, so
            nothing can be swapped in between. */
        juce::String readRegularFile (const juce::File& file, size_t cap, juce::MemoryBlock& data)
        {
            FileDescriptor fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

            if (! fd.isOpen())
                return errno == ENOENT ? "does not exist" : "cannot be opened";

            struct stat info
            {
            };

            if (::fstat (fd.get(), &info) != 0 || ! S_ISREG (info.st_mode))
                return "is not a regular file";

            if (static_cast<juce::uint64> (info.st_size) > cap)
                return "is larger than " + juce::String (static_cast<juce::uint64> (cap)) + " bytes";

            // The size may change under us: read at most one byte past the cap.
            data.setSize (cap + 1);
            size_t total = 0;

            while (total < cap + 1)
            {
                const auto n = ::read (fd.get(), static_cast<char*> (data.getData()) + total, cap + 1 - total);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n < 0)
                    return "cannot be read";

                if (n == 0)
                    break;

                total += static_cast<size_t> (n);
            }

            if (total > cap)
                return "is larger than " + juce::String (static_cast<juce::uint64> (cap)) + " bytes";

            data.setSize (total);
            return {};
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

        bool writeAll (int fd, const char* bytes, size_t size)
        {
            while (size > 0)
            {
                const auto n = ::write (fd, bytes, size);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return false;

                bytes += n;
                size -= static_cast<size_t> (n);
            }

            return true;
        }

        bool writeReplacing (const juce::File& target, const juce::MemoryBlock& content)
        {
            const auto folder = target.getParentDirectory();
            juce::Random random;

            for (int attempt = 0; attempt < 8; ++attempt)
            {
                // Short whatever the preset's name: a name the folder can hold
                // must not fail for want of room in its temporary file's name.
                const auto temporary = folder.getChildFile (".saving-" + juce::String::toHexString (random.nextInt64()));
                const auto path = temporary.getFullPathName();
                FileDescriptor fd (::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));

                if (! fd.isOpen())
                {
                    if (errno == EEXIST)
                        continue;

                    return false;
                }

                const auto written = writeAll (fd.get(), static_cast<const char*> (content.getData()), content.getSize())
                                     && ::fsync (fd.get()) == 0;
                const auto closed = fd.closeNow();

                if (written && closed && ::rename (path.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                    return true;

                ::unlink (path.toRawUTF8());
                return false;
            }

            return false;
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
                if (! file.getFileName().startsWithChar ('.') && isRegularFile (file))
                    names.add (file.getFileNameWithoutExtension());

        return names;
    }

    FileText loadUserPreset (const juce::File& file)
    {
        FileText result;
        juce::MemoryBlock data;
        result.problem = readRegularFile (file, maxUserFileBytes, data);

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

        if (readRegularFile (file, maxFactoryFileBytes, data).isNotEmpty() || data.getSize() <= 5)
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
            writeReplacing (file, text.getMemoryBlock());
        }

        return name;
    }
}
