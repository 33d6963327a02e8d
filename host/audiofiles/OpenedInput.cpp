#include "OpenedInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorlinHost
{
    namespace
    {
        juce::int64 modifiedNanoseconds (const struct stat& info)
        {
            return (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        }

        juce::String descriptorPath (int descriptor)
        {
            return "/proc/self/fd/" + juce::String (descriptor);
        }
    }

    OpenedInput::~OpenedInput()
    {
        close();
    }

    void OpenedInput::close()
    {
        if (descriptor >= 0)
            ::close (descriptor);

        descriptor = -1;
    }

    bool OpenedInput::open (const juce::File& path, juce::String& why)
    {
        close();

        // Not blocking: a pipe put in the file's place since it was looked at
        // opens at once, and is refused below, instead of waiting for a writer.
        const auto opened = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);

        if (opened < 0)
        {
            why = std::strerror (errno);
            return false;
        }

        descriptor = opened;
        struct stat info
        {
        }, reopened {};

        if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            why = "it is not a regular file";
            close();
            return false;
        }

        // The readers reach the file through its descriptor's entry, which
        // must lead to this very file.
        if (::stat (descriptorPath (descriptor).toRawUTF8(), &reopened) != 0 || reopened.st_dev != info.st_dev
            || reopened.st_ino != info.st_ino)
        {
            why = "it cannot be read again through /proc/self/fd (is /proc mounted?)";
            close();
            return false;
        }

        size = (juce::int64) info.st_size;
        modifiedNs = modifiedNanoseconds (info);
        return true;
    }

    juce::File OpenedInput::getFile() const
    {
        return descriptor >= 0 ? juce::File (descriptorPath (descriptor)) : juce::File();
    }

    juce::String OpenedInput::whyChanged() const
    {
        struct stat info
        {
        };

        if (descriptor < 0 || ::fstat (descriptor, &info) != 0)
            return "it cannot be read";

        if ((juce::int64) info.st_size < size)
            return "it was cut short while it was read (" + juce::String ((juce::int64) info.st_size) + " of "
                   + juce::String (size) + " bytes left)";

        if ((juce::int64) info.st_size != size || modifiedNanoseconds (info) != modifiedNs)
            return "it was changed while it was read";

        return {};
    }
}
