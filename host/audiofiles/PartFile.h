#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Whether the finished file may take the place of a file found at its
        target when it is moved there: only what the user allowed (--force),
        never a file that appeared while it was written. */
    enum class Replacing
    {
        never,
        allowed
    };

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
        PartFile (const juce::File& target, Replacing replacing);
        ~PartFile();

        /** Makes the empty file, a new one that nothing else has open. */
        bool create (juce::String& error);

        const juce::File& getFile() const noexcept { return file; }

        /** Renames the finished file to the target; false with the reason
            otherwise. With Replacing::never, in one step that fails when a file
            is there by then, which is left as it is. */
        bool replaceTarget (juce::String& error);
        bool replaceTarget()
        {
            juce::String ignored;
            return replaceTarget (ignored);
        }

    private:
        void discard();

        bool moveIntoPlace (juce::String& error);

        const juce::File target;
        const Replacing replacing;
        juce::File file;
        int slot = -1;
        bool created = false;

        JUCE_DECLARE_NON_COPYABLE (PartFile)
    };

    /** Writes the bytes to the target through a part file: all of them or
        none, the target as it was otherwise; the error says why not. */
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes, Replacing replacing, juce::String& error);

    /** Why no file can be made at the path, before anything is written: a
        name longer than its file system takes (NAME_MAX, for the folder's
        file system where it is known) or a path longer than PATH_MAX, with
        the figures; empty when the name can be made. */
    juce::String whyNameIsTooLong (const juce::File& file);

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
