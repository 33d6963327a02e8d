#include "PartFile.h"

#include "InterruptCleanup.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace QuorlinHost
{
    namespace
    {
        // Room in a file name (255 bytes) for the dot and ".part-" with eight hex digits.
        constexpr size_t maxTargetNameBytes = 240;

        juce::String shortenedName (juce::String name)
        {
            while (name.getNumBytesAsUTF8() > maxTargetNameBytes)
                name = name.dropLastCharacters (1);

            return name;
        }
    }

    PartFile::PartFile (const juce::File& targetFile) : target (targetFile) {}

    PartFile::~PartFile()
    {
        discard();
    }

    void PartFile::discard()
    {
        if (created)
            ::unlink (file.getFullPathName().toRawUTF8());

        InterruptCleanup::remove (slot);
        slot = -1;
        created = false;
    }

    bool PartFile::create (juce::String& error)
    {
        discard();
        juce::Random random;
        const auto prefix = "." + shortenedName (target.getFileName()) + ".part-";

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            file = target.getSiblingFile (prefix + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8));

            // Listed before it exists, so an interruption can never leave it behind.
            slot = InterruptCleanup::add (file);

            if (slot < 0)
            {
                error = "too many files are being written at once";
                return false;
            }

            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

            if (fd >= 0)
            {
                ::close (fd);
                created = true;
                return true;
            }

            const auto why = errno;
            InterruptCleanup::remove (slot);
            slot = -1;

            if (why != EEXIST)
                break;
        }

        error = "the folder is not writable";
        return false;
    }

    bool PartFile::replaceTarget()
    {
        if (! created || std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;

        created = false;
        InterruptCleanup::remove (slot);
        slot = -1;
        return true;
    }

    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
    {
        PartFile part (target);
        juce::String error;

        if (! part.create (error))
            return false;

        {
            juce::FileOutputStream stream (part.getFile());

            if (! stream.openedOk() || ! stream.write (data, numBytes))
                return false;

            stream.flush();

            if (stream.getStatus().failed())
                return false;
        }

        return part.getFile().getSize() == (juce::int64) numBytes && part.replaceTarget();
    }
}
