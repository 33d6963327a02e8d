#pragma once

#include <cstddef>

/** The address space the files at work share. The framework's drawing and
    file writers take a failed allocation for memory they got, so a file asks
    for room before its work and its picture. A file that runs out of memory
    beside others lowers how many may be at work at once and starts again
    when its turn comes; it fails, with a reason, only when it ran out alone.
    So under a limit on address space (ulimit -v) a batch goes on with fewer
    files at once. */
namespace AddressSpace
{
    /** The room each file at work keeps for what it may still allocate: its
        buffers, the plug-in's and the codec's. */
    constexpr size_t fileWorkBytes = (size_t) 16 << 20;

    /** What drawing one loudness picture may need at most; kept free beside
        the files at work, as pictures are drawn one at a time. */
    constexpr size_t pictureBytes = (size_t) 28 << 20; // the widest picture: 14 MB of pixels and its drawing

    /** The calling file's place among those at work, waited for while as many
        as may be at work are, and held while it lives. */
    class FileAtWork
    {
    public:
        FileAtWork();
        ~FileAtWork();

        /** Throws std::bad_alloc unless the process could map more now: the
            room of a file's work for each file at work, this one too, and a
            picture's. Asked as a file starts, so the files at once grow only
            as far as the address space lets each of them finish. */
        static void requireRoom();

        /** After the file ran out of memory: false when no other file was at
            work; otherwise one fewer may be at work from now on, and true once
            the file has its place again, to start over. */
        bool startOverAfterRunningOut();

        FileAtWork (const FileAtWork&) = delete;
        FileAtWork& operator= (const FileAtWork&) = delete;

    private:
        bool holdsPlace = false;
    };

    /** Returns once that many bytes more could be mapped; waits while other
        files at work go on; throws std::bad_alloc when none does. */
    void awaitRoom (size_t bytes);
}
