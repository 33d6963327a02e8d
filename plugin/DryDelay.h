#pragma once

#include <cstdint>
#include <vector>

/**
    The raw input of a stereo pair, held back by a given number of samples:
    the dry path of bypassed processing, which keeps the latency the plug-in
    reports, so a host that compensates it keeps a bypassed track in time.

    Block-wise: a block is copied into a ring, then its delayed counterpart is
    copied out of it, in at most two pieces where the ring wraps. A sample that
    is not a finite number reads back as silence, as the compressor hears it;
    it is cleaned on the way out, so the copy that runs beside every processed
    block is a plain one.
*/
class DryDelay
{
public:
    /** Length of the ring; a power of two, so the indices wrap with a mask. */
    static constexpr int32_t capacity = 16384;

    /** Gives the ring its memory (the first time) and clears it. Allocates:
        call it only from prepareToPlay. */
    void prepare();

    /** Clears the ring without allocating; for the audio thread. */
    void clear() noexcept;

    bool isPrepared() const noexcept { return ! ringL.empty(); }

    /** Stores a block of input without reading: while the processed signal is
        heard, the ring only has to hold the last samples for a switch. Any
        block length. */
    void push (const float* left, const float* right, int numSamples) noexcept;

    /** Stores a block of input and writes the input of delaySamples earlier
        to outLeft and outRight, which must not overlap the input. The delay
        and the block together must fit the ring: delaySamples + numSamples
        at most capacity. */
    void process (const float* left, const float* right, float* outLeft, float* outRight, int numSamples,
                  int delaySamples) noexcept;

private:
    void write (std::vector<float>& ring, const float* input, int numSamples) const noexcept;
    void read (const std::vector<float>& ring, float* output, int start, int numSamples) const noexcept;

    std::vector<float> ringL, ringR;
    int32_t writePos = 0;
};
