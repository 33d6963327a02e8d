#include "DryDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int32_t mask = DryDelay::capacity - 1;

    void silenceNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}

void DryDelay::prepare()
{
    ringL.assign ((size_t) capacity, 0.0f);
    ringR.assign ((size_t) capacity, 0.0f);
    writePos = 0;
}

void DryDelay::clear() noexcept
{
    std::fill (ringL.begin(), ringL.end(), 0.0f);
    std::fill (ringR.begin(), ringR.end(), 0.0f);
    writePos = 0;
}

void DryDelay::write (std::vector<float>& ring, const float* input, int numSamples) const noexcept
{
    // Of a block longer than the ring only its last samples can ever be read.
    const auto skipped = std::max (0, numSamples - capacity);
    const auto count = numSamples - skipped;
    const auto start = (writePos + skipped) & mask;
    const auto first = std::min (count, capacity - start);

    std::memcpy (ring.data() + start, input + skipped, sizeof (float) * (size_t) first);
    std::memcpy (ring.data(), input + skipped + first, sizeof (float) * (size_t) (count - first));
}

void DryDelay::read (const std::vector<float>& ring, float* output, int start, int numSamples) const noexcept
{
    const auto first = std::min (numSamples, capacity - start);

    std::memcpy (output, ring.data() + start, sizeof (float) * (size_t) first);
    std::memcpy (output + first, ring.data(), sizeof (float) * (size_t) (numSamples - first));
    silenceNonFinite (output, numSamples);
}

void DryDelay::push (const float* left, const float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || ! isPrepared())
        return;

    write (ringL, left, numSamples);
    write (ringR, right, numSamples);
    writePos = (writePos + numSamples) & mask;
}

void DryDelay::process (const float* left, const float* right, float* outLeft, float* outRight, int numSamples,
                        int delaySamples) noexcept
{
    if (numSamples <= 0 || ! isPrepared())
        return;

    numSamples = std::min (numSamples, capacity);
    delaySamples = std::clamp (delaySamples, 0, capacity - numSamples);

    // The block goes in first and is read back from the ring, so a delay
    // shorter than the block reads this block's own (cleaned) samples.
    const auto start = (writePos - delaySamples) & mask;
    push (left, right, numSamples);
    read (ringL, outLeft, start, numSamples);
    read (ringR, outRight, start, numSamples);
}
