#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "SideChainHighPass.h"

/** Output of one stereo sample frame of the compressor. */
struct QuorlinFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

/**
    The lookahead upward compressor for one stereo pair.

    The gained input is written into two delay lines; its undelayed copy goes
    through a 150 Hz high-pass whose linked level drives a slowly moving boost
    that lifts passages lying below the threshold. A gate fades the boost out
    between -30 and -50 dBFS, a cubic knee eases it in over the last 6 dB below
    the threshold, and the boost falls back at one of three speeds. A fixed
    make-up gain and the soft clipper x / (1 + |x|) end the chain.

    Depends on nothing but the standard library. The audio thread alone touches
    its state; the three meter values are the one exception and are atomics.
*/
class QuorlinDSP
{
public:
    /** Sets the rate, clears the delay lines and the signal state, and sets the
        initial detector and boost. A rate that is not a positive finite number
        leaves the previous rate in force. Allocates: call it only from
        prepareToPlay. */
    void prepare (double newSampleRate);

    /** Clears the delay lines and the signal state and sets the initial
        detector and boost again, at the rate, lookahead and sensitivity in
        force, as prepare() does. The memory is already there: it allocates
        nothing, and is for the audio thread. Needs a prior prepare(). */
    void startOver() noexcept;

    /** Recomputes the lookahead, the curve and the coefficients from the rate,
        the lookahead and the sensitivity. Leaves the signal state alone. */
    void updateParams();

    /** Runs one stereo sample frame through the compressor and updates the
        meters. inputGainFactor is the block's input gain as a linear factor.
        Needs a prior prepare(). */
    QuorlinFrame processFrame (float inputLeft, float inputRight, float inputGainFactor) noexcept;

    /** Runs numSamples frames through the compressor in place, exactly as that
        many calls of processFrame would, and updates the meters at every
        sample. left and right may be the same channel (a mono buffer): each
        frame reads both inputs, then writes the left output and the right
        one. Needs a prior prepare(). */
    void processBlock (float* left, float* right, int numSamples, float inputGainFactor) noexcept;

    /** True once prepare() has given the delay lines their memory. */
    bool isPrepared() const noexcept { return ! delayL.empty(); }

    /** Length of each delay line. A power of two: the write index wraps with a mask. */
    static constexpr int32_t maxDelaySamples = 8192;

    double sampleRate = 44100.0;
    std::vector<float> delayL, delayR;
    int32_t writePos = 0;

    double lookaheadMs = 10.0;
    double sensitivity = 5.0;
    float inputGainDb = 0.0f;

    double lookaheadSamples = 0.0;
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double makeupGain = 1.0;
    double kneeStartDb = 0.0;
    double hpCoeff = 0.0;
    double attackCoeff = 0.0;
    double releaseSlowCoeff = 0.0;
    double releaseMidCoeff = 0.0;
    double releaseFastCoeff = 0.0;

    double envelope = 0.0;
    double gainLinear = 1.0;
    double gainDb = 0.0;

    SideChainHighPass highPassL, highPassR;

    std::atomic<float> boostDb { 0.0f };
    std::atomic<float> inputLevelDb { -96.0f };
    std::atomic<float> outputLevelDb { -96.0f };

    float inputPeak = 0.0f;
    float outputPeak = 0.0f;

private:
    double initialEnvelope() const noexcept;
    void resetSideChain() noexcept;
};
