/*
 * Answers questions about paths from the file system's own records, through stat and lstat, not
 * from their spelling.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

namespace QuorlinHost
{
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        struct stat first
        {
        }, second {};

        return stat (a.getFullPathName().toRawUTF8(), &first) == 0
               && stat (b.getFullPathName().toRawUTF8(), &second) == 0
               && first.st_dev == second.st_dev
               && first.st_ino == second.st_ino;
    }

    bool isRegularFile (const juce::File& file)
    {
        struct stat info
        {
        };
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    bool existsAsNonFile (const juce::File& file)
    {
        struct stat info
        {
        };
        // lstat finds a dangling link itself, while isRegularFile follows it and fails, so such a
        // link gives true.
        return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! isRegularFile (file);
    }
}
