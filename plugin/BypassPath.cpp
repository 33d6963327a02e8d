#include "BypassPath.h"

#include <cmath>

namespace
{
    // The output meter's peak hold, as the compressor keeps it.
    constexpr float peakFall = 0.9999f;
    constexpr float silenceFloor = 1e-7f;
    constexpr float silenceDb = -96.0f;
}

void BypassPath::prepare (double sampleRate)
{
    dry.prepare();
    fade.prepare (sampleRate);
    dryLeft.assign ((size_t) chunkLength, 0.0f);
    dryRight.assign ((size_t) chunkLength, 0.0f);
    weights.assign ((size_t) chunkLength, 0.0f);
}

void BypassPath::mix (juce::AudioBuffer<float>& buffer, int start, int count, float gOut) noexcept
{
    const auto numPairChannels = std::min (2, buffer.getNumChannels());
    const float* dryChannels[] { dryLeft.data(), dryRight.data() };

    // Bypassed through the whole chunk: the dry signal exactly, the other
    // channels as they came.
    if (fade.isBypassed())
    {
        for (int ch = 0; ch < numPairChannels; ++ch)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch, start), dryChannels[ch], count);

        return;
    }

    fade.nextWeights (weights.data(), count);

    for (int ch = 0; ch < numPairChannels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch, start);
        const auto* dryIn = dryChannels[ch];

        for (int i = 0; i < count; ++i)
            out[i] = (out[i] * gOut) * (1.0f - weights[(size_t) i]) + dryIn[i] * weights[(size_t) i];
    }

    for (int ch = numPairChannels; ch < buffer.getNumChannels(); ++ch)
    {
        auto* out = buffer.getWritePointer (ch, start);

        for (int i = 0; i < count; ++i)
            out[i] *= gOut * (1.0f - weights[(size_t) i]) + weights[(size_t) i];
    }
}

void BypassPath::publishMeters (const juce::AudioBuffer<float>& buffer, float outputHoldBefore,
                                QuorlinDSP& dsp) const noexcept
{
    // Heading for bypass, nothing is boosted any more.
    if (fade.isHeadingForBypass())
        dsp.boostDb.store (0.0f);

    // The output meter shows what leaves the plug-in: bypassed, that is the
    // dry input.
    const auto* left = buffer.getReadPointer (0);
    const auto* right = buffer.getReadPointer (std::min (1, buffer.getNumChannels() - 1));
    auto hold = outputHoldBefore;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto level = std::max (std::abs (left[i]), std::abs (right[i]));
        hold = level > hold ? level : hold * peakFall;
    }

    dsp.outputPeak = hold;
    dsp.outputLevelDb.store (hold > silenceFloor ? 20.0f * std::log10 (hold) : silenceDb);
}
