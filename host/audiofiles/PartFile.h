#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** A file written beside its target under a hidden name that no pattern
        for audio or pictures matches and that carries the writing machine and
        process (".talk.wav.part-8c1d2e3f-4242-1f2e3d4c"), moved over the target in one step
        once complete, with the mode (and, where allowed, the owner and group)
        of the file it replaces. Otherwise it is deleted: when this goes, and
        when one of the signals InterruptCleanup handles ends the program.
        Making one removes the part files of the same target that a process
        of this machine no longer running left (one ended by SIGKILL, say). */
    class PartFile
    {
    public:
        explicit PartFile (const juce::File& target);
        ~PartFile();

        /** Makes the empty file, a new one that nothing else has open. */
        bool create (juce::String& error);

        const juce::File& getFile() const noexcept { return file; }

        /** Renames the finished file over the target; false with the reason otherwise. */
        bool replaceTarget (juce::String& error);
        bool replaceTarget()
        {
            juce::String ignored;
            return replaceTarget (ignored);
        }

    private:
        void discard();

        const juce::File target;
        juce::File file;
        int slot = -1;
        bool created = false;

        JUCE_DECLARE_NON_COPYABLE (PartFile)
    };

    /** Replaces the target with the bytes through a part file: all of them or
        none, the target as it was otherwise; the error says why not. */
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes, juce::String& error);

    /** The system's reason for an error number, as text for a message ("No space left on device"). */
    juce::String systemReason (int errorNumber);

    /** Why a file that was written came out shorter: the file-size limit or
        a full disk, told by the system's reason for either. */
    juce::String whyFileCameOutShort (const juce::File& file);

    /** Why nothing can be found at the path, from the system's reason ("No
        such file or directory", "File name too long"); empty when something is there. */
    juce::String whyNotThere (const juce::File& file);

    /** Makes the folder and the ones above it that are missing; the system's reason when it cannot, else empty. */
    juce::String makeFolders (const juce::File& folder);

    /** Why the folder cannot take a new file, the system's reason ("Permission
        denied", "Not a directory"); empty when it can. */
    juce::String whyFolderCannotTakeFiles (const juce::File& folder);
}
