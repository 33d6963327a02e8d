#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

/** How far a batch's render has come, in frames streamed, weighed by the cost of their pass: every pass of every
    file counts (the measuring passes, the one through the plug-in the voice
    levelling follows, the writing passes and each read-back of a lossy file).
    Each file is expected to take the passes its plan foresees; one that
    needs more (another encoding) is given one more pass each time it passes
    what was expected, and a file that is done counts whole. */
class RenderProgress
{
public:
    /** lengths: each file's length in frames, 0 for a file not rendered;
        passes: how many times each file is expected to be streamed;
        readOnlyFirst: whether its first pass only reads and measures the
        input, which costs less than a pass through the plug-in. */
    RenderProgress (const std::vector<juce::int64>& lengths, const std::vector<int>& passes, bool readOnlyFirst);

    /** What the render of file i adds its frames to. */
    std::atomic<juce::int64>& framesOf (int i) { return frames[(size_t) i]; }

    void markDone (int i) { done[(size_t) i] = true; }

    /** The share of the whole batch done, from 0 to 1. */
    double fraction();

    int filesDone() const;

private:
    std::vector<juce::int64> lengths;
    std::vector<double> expected;
    double firstPassWeight = 1.0;

    /** The work the frames streamed stand for, the first pass weighed by its cost. */
    double workOf (size_t file, double streamed) const;
    std::unique_ptr<std::atomic<juce::int64>[]> frames;
    std::unique_ptr<std::atomic<bool>[]> done;
};
