#include "RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{
    namespace
    {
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
    }

    juce::String read (const juce::File& file, size_t cap, juce::MemoryBlock& data)
    {
        FileDescriptor fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

        if (! fd.isOpen())
            return errno == ENOENT ? juce::String ("does not exist") : "cannot be opened (" + juce::String (std::strerror (errno)) + ")";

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

    bool writeReplacing (const juce::File& target, const juce::MemoryBlock& content)
    {
        const auto folder = target.getParentDirectory();
        juce::Random random;

        // The file replaced keeps who may read it: its permissions, and its
        // owner and group where the system allows.
        struct stat replaced
        {
        };
        const auto replacing = ::stat (target.getFullPathName().toRawUTF8(), &replaced) == 0 && S_ISREG (replaced.st_mode);
        const auto mode = replacing ? (mode_t) ((replaced.st_mode & 0644) | 0600) : (mode_t) 0644;

        for (int attempt = 0; attempt < 8; ++attempt)
        {
            // Short whatever the target's name: a name the folder can hold
            // must not fail for want of room in its temporary file's name.
            const auto temporary = folder.getChildFile (".saving-" + juce::String::toHexString (random.nextInt64()));
            const auto path = temporary.getFullPathName();
            FileDescriptor fd (::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));

            if (! fd.isOpen())
            {
                if (errno == EEXIST)
                    continue;

                return false;
            }

            if (replacing)
            {
                // Another group's permissions are not handed to this one.
                const auto groupKept = ::fchown (fd.get(), (uid_t) -1, replaced.st_gid) == 0;

                if (replaced.st_uid != ::geteuid())
                    ::fchown (fd.get(), replaced.st_uid, (gid_t) -1);

                ::fchmod (fd.get(), (mode_t) (replaced.st_mode & (groupKept ? 0777 : 0707)));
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
