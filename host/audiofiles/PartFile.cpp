#include "PartFile.h"

#include "InterruptCleanup.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace QuorlinHost
{
    namespace
    {
        // Room in a file name (255 bytes) for the dot, ".part-", eight hex
        // digits for the machine, a process id of up to seven digits and
        // eight hex digits, each after a dash.
        constexpr size_t maxTargetNameBytes = 220;

        juce::String shortenedName (juce::String name)
        {
            while (name.getNumBytesAsUTF8() > maxTargetNameBytes)
                name = name.dropLastCharacters (1);

            return name;
        }

        /** This machine, as eight hex digits of its name's hash: a folder
            shared with other machines holds part files whose processes
            cannot be looked up from here. */
        const juce::String& machineTag()
        {
            static const juce::String tag = [] {
                char name[256] {};
                ::gethostname (name, sizeof (name) - 1);
                juce::uint32 hash = 2166136261u;

                for (const auto* p = name; *p != 0; ++p)
                    hash = (hash ^ (juce::uint8) *p) * 16777619u;

                return juce::String::toHexString ((int) hash).paddedLeft ('0', 8);
            }();

            return tag;
        }

        /** The id of the process on this machine that wrote a part file of
            that prefix, or 0 for a name not of this form or another machine's. */
        pid_t writerOf (const char* name, const std::string& prefix)
        {
            const auto machine = machineTag() + "-";

            if (std::strncmp (name, prefix.c_str(), prefix.size()) != 0
                || std::strncmp (name + prefix.size(), machine.toRawUTF8(), (size_t) machine.length()) != 0)
                return 0;

            const auto* digits = name + prefix.size() + (size_t) machine.length();
            char* end = nullptr;
            const auto pid = std::strtol (digits, &end, 10);

            if (end == digits || *end != '-' || pid <= 0 || std::strlen (end + 1) != 8)
                return 0;

            return (pid_t) pid;
        }

        /** The part files in the folder that a process of this machine no longer running left. */
        std::vector<std::string> findStaleParts (const juce::File& folder)
        {
            std::vector<std::string> stale;
            auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());

            if (dir == nullptr)
                return stale;

            while (const auto* entry = ::readdir (dir))
            {
                const std::string name (entry->d_name);
                const auto at = name.rfind (".part-");

                if (at == std::string::npos)
                    continue;

                const auto pid = writerOf (entry->d_name, name.substr (0, at + 6));

                // A process of another user answers EPERM, and counts as running.
                if (pid != 0 && pid != ::getpid() && ::kill (pid, 0) != 0 && errno == ESRCH)
                    stale.push_back (name);
            }

            ::closedir (dir);
            return stale;
        }

        /** Removes the stale part files of this prefix in the folder. Each folder
            is read once per run, so a batch of many files into one folder stays
            quick; a process that ends while this one runs leaves its part files
            to the next run. */
        void removeStaleParts (const juce::File& folder, const std::string& prefix)
        {
            static std::mutex lock;
            static std::map<std::string, std::vector<std::string>> staleByFolder;
            const std::lock_guard<std::mutex> held (lock);
            const auto path = folder.getFullPathName().toStdString();
            auto found = staleByFolder.find (path);

            if (found == staleByFolder.end())
                found = staleByFolder.emplace (path, findStaleParts (folder)).first;

            auto& stale = found->second;

            for (auto name = stale.begin(); name != stale.end();)
            {
                if (writerOf (name->c_str(), prefix) == 0)
                {
                    ++name;
                    continue;
                }

                ::unlink ((path + "/" + *name).c_str());
                name = stale.erase (name);
            }
        }
    }

    juce::String systemReason (int errorNumber)
    {
        return juce::String (std::strerror (errorNumber));
    }

    juce::String whyFileCameOutShort (const juce::File& file)
    {
        // A write that meets either stops part way without an error; only the next one would fail.
        rlimit limit {};

        if (::getrlimit (RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
            && file.getSize() >= (juce::int64) limit.rlim_cur)
            return systemReason (EFBIG);

        struct statvfs space
        {
        };

        if (::statvfs (file.getParentDirectory().getFullPathName().toRawUTF8(), &space) == 0 && space.f_bavail == 0)
            return systemReason (ENOSPC);

        return "the file came out shorter than written";
    }

    juce::String whyNotThere (const juce::File& file)
    {
        struct stat info
        {
        };

        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? juce::String() : systemReason (errno);
    }

    juce::String whyFolderCannotTakeFiles (const juce::File& folder)
    {
        struct stat info
        {
        };
        const auto* path = folder.getFullPathName().toRawUTF8();

        if (::stat (path, &info) != 0)
            return systemReason (errno);

        if (! S_ISDIR (info.st_mode))
            return systemReason (ENOTDIR);

        if (::access (path, W_OK | X_OK) != 0)
            return systemReason (errno);

        return {};
    }

    juce::String makeFolders (const juce::File& folder)
    {
        struct stat info
        {
        };
        const auto* path = folder.getFullPathName().toRawUTF8();

        if (::stat (path, &info) == 0)
            return S_ISDIR (info.st_mode) ? juce::String() : systemReason (ENOTDIR);

        if (errno != ENOENT)
            return systemReason (errno);

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            return systemReason (ENOENT);

        if (const auto why = makeFolders (parent); why.isNotEmpty())
            return why;

        return ::mkdir (path, 0777) == 0 || errno == EEXIST ? juce::String() : systemReason (errno);
    }

    juce::String whyNameIsTooLong (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        const auto pathBytes = path.getNumBytesAsUTF8();

        // The part file's path may be longer than the target's by this much.
        if (pathBytes >= (size_t) PATH_MAX - 32)
            return systemReason (ENAMETOOLONG) + " (the path takes " + juce::String ((juce::int64) pathBytes)
                   + " bytes; at most " + juce::String (PATH_MAX - 33) + " are taken)";

        // The file system's limit is asked of the nearest folder that exists;
        // the folders still to be made are on that one too.
        auto existing = file.getParentDirectory();

        while (! existing.isDirectory() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        const auto asked = ::pathconf (existing.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
        const auto limit = asked > 0 ? (size_t) asked : (size_t) NAME_MAX;

        for (auto at = file; at != existing && at.getParentDirectory() != at; at = at.getParentDirectory())
        {
            const auto bytes = at.getFileName().getNumBytesAsUTF8();

            if (bytes > limit)
                return systemReason (ENAMETOOLONG) + " (the name " + (at == file ? juce::String() : "of the folder ")
                       + "takes " + juce::String ((juce::int64) bytes) + " bytes; its file system takes "
                       + juce::String ((juce::int64) limit) + ")";
        }

        return {};
    }

    PartFile::PartFile (const juce::File& targetFile, Replacing howToReplace) : target (targetFile), replacing (howToReplace) {}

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

        if (const auto why = whyNameIsTooLong (target); why.isNotEmpty())
        {
            error = why;
            return false;
        }

        juce::Random random;
        const auto prefix = "." + shortenedName (target.getFileName()) + ".part-";
        removeStaleParts (target.getParentDirectory(), prefix.toStdString());

        // While it is written, never open to more than the file it will replace.
        struct stat replaced
        {
        };
        const auto mode = ::stat (target.getFullPathName().toRawUTF8(), &replaced) == 0 ? (mode_t) ((replaced.st_mode & 0644) | 0600) : (mode_t) 0644;
        const auto named = prefix + machineTag() + "-" + juce::String ((int) ::getpid()) + "-";

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            file = target.getSiblingFile (named + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8));

            // Listed before it exists, so an interruption can never leave it behind.
            slot = InterruptCleanup::add (file);

            if (slot < 0)
            {
                error = "too many files are being written at once";
                return false;
            }

            const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);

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
            {
                const auto folderReason = whyFolderCannotTakeFiles (target.getParentDirectory());
                error = folderReason.isNotEmpty() ? folderReason : "cannot make a file beside it: " + systemReason (why);
                return false;
            }
        }

        error = "cannot make a file beside it: " + systemReason (EEXIST);
        return false;
    }

    bool PartFile::replaceTarget (juce::String& error)
    {
        if (! created)
        {
            error = "the file is not complete";
            return false;
        }

        const auto* partPath = file.getFullPathName().toRawUTF8();
        const auto* targetPath = target.getFullPathName().toRawUTF8();
        struct stat replaced
        {
        };

        // The replacement keeps who may read it: the owner and group where
        // the system allows it, and the permissions, less what would go to
        // another group or owner than the replaced file's.
        if (replacing == Replacing::allowed && ::stat (targetPath, &replaced) == 0 && S_ISREG (replaced.st_mode))
        {
            const auto groupKept = ::chown (partPath, (uid_t) -1, replaced.st_gid) == 0;
            const auto ownerKept = replaced.st_uid == ::geteuid() || ::chown (partPath, replaced.st_uid, (gid_t) -1) == 0;
            auto mode = (mode_t) (replaced.st_mode & 07777);

            if (! groupKept)
                mode &= (mode_t) ~(S_IRWXG | S_ISGID);

            if (! ownerKept)
                mode &= (mode_t) ~S_ISUID;

            if (::chmod (partPath, mode) != 0)
            {
                error = "cannot give it the permissions of the file it replaces: " + systemReason (errno);
                return false;
            }
        }

        if (! moveIntoPlace (error))
            return false;

        created = false;
        InterruptCleanup::remove (slot);
        slot = -1;
        return true;
    }

    bool PartFile::moveIntoPlace (juce::String& error)
    {
        const auto* partPath = file.getFullPathName().toRawUTF8();
        const auto* targetPath = target.getFullPathName().toRawUTF8();
        const auto movingFailed = [&error] (int why) {
            error = "cannot move it into place: " + systemReason (why);
            return false;
        };
        const auto appeared = [&error] {
            error = "a file was made there while this one was written; it is left as it is";
            return false;
        };

        if (replacing == Replacing::allowed)
            return std::rename (partPath, targetPath) == 0 || movingFailed (errno);

        if (::renameat2 (AT_FDCWD, partPath, AT_FDCWD, targetPath, RENAME_NOREPLACE) == 0)
            return true;

        if (errno == EEXIST)
            return appeared();

        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return movingFailed (errno);

        // A file system without a rename that refuses to replace: a second
        // name for the part file, which is refused where a file is, and
        // then the part file's own name goes.
        if (::link (partPath, targetPath) == 0)
        {
            ::unlink (partPath);
            return true;
        }

        if (errno == EEXIST)
            return appeared();

        if (errno != EPERM && errno != ENOTSUP && errno != ENOSYS)
            return movingFailed (errno);

        // Nor links: the name is taken by an empty file of this process's
        // own, which only then is replaced.
        const auto fd = ::open (targetPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
            return errno == EEXIST ? appeared() : movingFailed (errno);

        ::close (fd);

        if (std::rename (partPath, targetPath) != 0)
        {
            const auto why = errno;
            ::unlink (targetPath);
            return movingFailed (why);
        }

        return true;
    }

    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes, Replacing replacing, juce::String& error)
    {
        PartFile part (target, replacing);

        if (! part.create (error))
            return false;

        const auto fd = ::open (part.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);

        if (fd < 0)
        {
            error = systemReason (errno);
            return false;
        }

        const auto* bytes = static_cast<const char*> (data);

        for (size_t done = 0; done < numBytes;)
        {
            const auto got = ::write (fd, bytes + done, numBytes - done);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                error = "writing failed: " + systemReason (got < 0 ? errno : ENOSPC);
                ::close (fd);
                return false;
            }

            done += (size_t) got;
        }

        if (::close (fd) != 0)
        {
            error = "writing failed: " + systemReason (errno);
            return false;
        }

        return part.replaceTarget (error);
    }
}
