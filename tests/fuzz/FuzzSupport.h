#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** What every fuzz target needs, whatever it reads: the plug-in's targets and
    the media readers', which are built without the plug-in. */
namespace FuzzSupport
{
    /** A failed check prints what failed and aborts, so the fuzzer keeps the
        input and a replay names it. */
    inline void expect (bool condition, const char* what)
    {
        if (condition)
            return;

        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::fflush (stderr);
        std::abort();
    }

    /** The file the bytes go into, for readers that take a file: one for the
        life of the process, named after the target. */
    struct InputFile
    {
        explicit InputFile (const char* prefix)
            : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile (juce::String (prefix) + juce::Uuid().toString()))
        {
        }

        ~InputFile() { file.deleteFile(); }

        const juce::File file;
    };

    // Enough to reach every frame of an input of the fuzzer's length at the
    // lowest rate, while a header that lies about its length cannot keep a
    // run decoding for long.
    constexpr juce::int64 maxFramesDecoded = 8 * 384000;
}
