#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "BypassCrossfade.h"
#include "DryDelay.h"
#include "QuorlinDSP.h"

#include <algorithm>
#include <vector>

/**
    Bypassed processing that keeps time. Bypassed, the first two channels
    carry their raw input (before the input gain) delayed by exactly the
    latency the plug-in reports, so a host that compensates the latency keeps
    the track in time. The compressor keeps running on the input meanwhile, so
    its delay line and side chain follow the music, and a switch either way
    crossfades between the dry and the freshly processed signal. The other
    channels, which the compressor does not delay, fade between the output
    volume and none.
*/
class BypassPath
{
public:
    /** Allocates: call it only from prepareToPlay. Clears the dry delay and
        forgets the fade. */
    void prepare (double sampleRate);

    /** Clears the dry delay and forgets the fade, as prepare() does, without
        allocating; for the audio thread. */
    void startOver (double sampleRate) noexcept
    {
        dry.clear();
        fade.prepare (sampleRate);
    }

    /** Where the output heads from this block on. */
    void setTarget (bool bypassed) noexcept { fade.setTarget (bypassed); }

    /** Wholly processed and staying there: the block takes the plain path. */
    bool isProcessing() const noexcept { return fade.isProcessing(); }

    int fadeLength() const noexcept { return fade.getLength(); }

    /** The plain path's share: the raw input goes into the dry delay, so a
        switch to bypass finds the last latency's worth of it there. */
    void pushInput (const float* left, const float* right, int numSamples) noexcept
    {
        dry.push (left, right, numSamples);
    }

    /** A block that is bypassed or fading. compress (start, count) runs the
        compressor in place over that part of the first two channels; the
        output volume gOut belongs to the processed signal only. */
    template <typename Compress>
    void process (juce::AudioBuffer<float>& buffer, int latency, float gOut, QuorlinDSP& dsp, Compress&& compress) noexcept
    {
        const auto outputHoldBefore = dsp.outputPeak;
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;

        for (int start = 0; start < buffer.getNumSamples(); start += chunkLength)
        {
            const auto count = std::min (chunkLength, buffer.getNumSamples() - start);
            dry.process (left + start, right != nullptr ? right + start : left + start, dryLeft.data(),
                         dryRight.data(), count, latency);
            compress (start, count);
            mix (buffer, start, count, gOut);
        }

        publishMeters (buffer, outputHoldBefore, dsp);
    }

private:
    // The scratch for the dry signal and the fade's gains is filled this many
    // samples at a time, whatever block length the host sends.
    static constexpr int chunkLength = 512;
    static_assert (chunkLength + QuorlinDSP::maxDelaySamples <= DryDelay::capacity,
                   "the dry delay must hold the longest latency and a chunk");

    void mix (juce::AudioBuffer<float>& buffer, int start, int count, float gOut) noexcept;
    void publishMeters (const juce::AudioBuffer<float>& buffer, float outputHoldBefore, QuorlinDSP& dsp) const noexcept;

    DryDelay dry;
    BypassCrossfade fade;
    std::vector<float> dryLeft, dryRight, weights;
};
