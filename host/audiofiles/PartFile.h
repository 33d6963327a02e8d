#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** A file written beside its target under a hidden name that no pattern
        for audio or pictures matches (".talk.wav.part-1f2e3d4c"), moved over
        the target in one step once complete. Otherwise it is deleted: when
        this goes, and when SIGINT, SIGTERM or SIGHUP ends the program. */
    class PartFile
    {
    public:
        explicit PartFile (const juce::File& target);
        ~PartFile();

        /** Makes the empty file, a new one that nothing else has open. */
        bool create (juce::String& error);

        const juce::File& getFile() const noexcept { return file; }

        /** Renames the finished file over the target. */
        bool replaceTarget();

    private:
        void discard();

        const juce::File target;
        juce::File file;
        int slot = -1;
        bool created = false;

        JUCE_DECLARE_NON_COPYABLE (PartFile)
    };

    /** Replaces the target with the bytes through a part file: all of them or
        none, the target as it was otherwise. */
    bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);
}
