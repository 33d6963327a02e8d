#include "QuorlinDSP.h"

#include <algorithm>
#include <cmath>

static_assert ((QuorlinDSP::maxDelaySamples & (QuorlinDSP::maxDelaySamples - 1)) == 0,
               "the write index wraps with a mask");

namespace
{
    constexpr double silenceFloor = 1e-7; // linear level counted as silence
    constexpr float silenceFloorF = 1e-7f;
    constexpr float peakFall = 0.9999f; // per-sample fall of the meters' peak holds
    constexpr float silenceDb = -96.0f;
    constexpr double hpOmega = 942.4777960769379; // 2 pi x 150 Hz

    inline double narrowToFloat (double x) noexcept { return (double) (float) x; }

    inline double onePoleCoeff (double seconds, double rate) noexcept
    {
        return std::exp (-1.0 / (seconds * rate));
    }

    // x / (1 + |x|) keeps every output within +-1. A product that overflowed to
    // infinity would give inf / inf here, so it is pinned to its sign instead.
    inline float softClip (float x) noexcept
    {
        if (std::isinf (x))
            return x > 0.0f ? 1.0f : -1.0f;

        return x / (1.0f + std::abs (x));
    }

    // A NaN or infinity from upstream would poison the filter, the detector and
    // the boost for good; it is heard as silence instead.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    // What the per-sample loop reads but never changes within a block, taken
    // from the members once, so the loop does not load them again after every
    // logarithm, power and meter store. Each one-minus-coefficient is the
    // same double the loop would compute itself.
    struct BlockConstants
    {
        float inputGainFactor;
        int32_t lookahead;
        double hpCoeff;
        double thresholdDb;
        double kneeStartDb;
        double boostSlope; // 1 - 1 / ratio
        double makeupGain;
        double attack, attackRest;
        double releaseSlow, releaseSlowRest;
        double releaseMid, releaseMidRest;
        double releaseFast, releaseFastRest;
    };

    inline double targetBoostDb (const BlockConstants& k, double envDb, double gate) noexcept
    {
        if (envDb >= k.thresholdDb)
            return 0.0;

        const auto diff = k.thresholdDb - envDb;
        const auto base = k.boostSlope * diff;

        // Within 6 dB of the threshold the cubic knee meets the straight part at 6 dB.
        if (envDb >= k.kneeStartDb)
            return base * (diff / 6.0) * (diff / 6.0) * gate;

        return base * gate;
    }

    inline double smoothedBoostDb (const BlockConstants& k, double gainDb, double target) noexcept
    {
        auto c = k.attack;
        auto rest = k.attackRest;

        if (target <= gainDb)
        {
            // The further the boost has to fall, the faster it falls.
            const auto fall = gainDb - target;

            if (fall > 15.0)
                c = k.releaseFast, rest = k.releaseFastRest;
            else if (fall > 6.0)
                c = k.releaseMid, rest = k.releaseMidRest;
            else
                c = k.releaseSlow, rest = k.releaseSlowRest;
        }

        return c * gainDb + rest * target;
    }

    // The hold rises at once to a new peak and otherwise falls by a fixed factor
    // per sample; the result is the held peak in dBFS.
    inline float updateHeldPeakDb (float& peakHold, float level) noexcept
    {
        peakHold = level > peakHold ? level : peakHold * peakFall;
        return peakHold > silenceFloorF ? 20.0f * std::log10 (peakHold) : silenceDb;
    }
}

void QuorlinDSP::prepare (double newSampleRate)
{
    // A rate that is not a positive finite number would turn the coefficients
    // into NaN or make the filters grow without bound: the last good rate stays.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    delayL.assign ((size_t) maxDelaySamples, 0.0f);
    delayR.assign ((size_t) maxDelaySamples, 0.0f);

    updateParams();
    startOver();
}

void QuorlinDSP::startOver() noexcept
{
    std::fill (delayL.begin(), delayL.end(), 0.0f);
    std::fill (delayR.begin(), delayR.end(), 0.0f);

    writePos = 0;
    inputPeak = outputPeak = 0.0f;

    resetSideChain();

    // The boost starts at the full-ratio value for the initial detector level,
    // so the first notes are not left flat.
    const auto e = envelope > silenceFloor ? 20.0 * std::log10 (envelope) : -140.0;
    gainDb = (1.0 - 1.0 / ratio) * (thresholdDb - e);
    gainLinear = std::pow (10.0, gainDb * 0.05);
}

void QuorlinDSP::updateParams()
{
    const auto n = std::floor (0.001 * lookaheadMs * sampleRate);
    lookaheadSamples = std::max (1.0, std::min (n, (double) (maxDelaySamples - 1)));

    const auto d = (sensitivity - 1.0) / 9.0;
    thresholdDb = 12.0 * d - 24.0;
    ratio = 3.0 * d + 2.0;
    makeupGain = std::pow (10.0, (1.0 + 5.0 * d) * 0.05);
    kneeStartDb = thresholdDb - 6.0;

    hpCoeff = std::exp (-hpOmega / sampleRate);
    attackCoeff = onePoleCoeff (0.04, sampleRate);
    releaseSlowCoeff = onePoleCoeff (0.35, sampleRate);
    releaseMidCoeff = onePoleCoeff (0.15, sampleRate);
    releaseFastCoeff = onePoleCoeff (0.03, sampleRate);
}

// The detector starts 12 dB below the threshold.
double QuorlinDSP::initialEnvelope() const noexcept
{
    return narrowToFloat (std::pow (10.0, (thresholdDb - 12.0) * 0.05));
}

void QuorlinDSP::resetSideChain() noexcept
{
    highPassL.reset();
    highPassR.reset();
    envelope = initialEnvelope();
}

QuorlinFrame QuorlinDSP::processFrame (float inputLeft, float inputRight, float inputGainFactor) noexcept
{
    QuorlinFrame frame { inputLeft, inputRight };
    processBlock (&frame.left, &frame.right, 1, inputGainFactor);
    return frame;
}

void QuorlinDSP::processBlock (float* left, float* right, int numSamples, float inputGainFactor) noexcept
{
    const BlockConstants k { inputGainFactor,
                             (int32_t) lookaheadSamples,
                             hpCoeff,
                             thresholdDb,
                             kneeStartDb,
                             1.0 - 1.0 / ratio,
                             makeupGain,
                             attackCoeff,
                             1.0 - attackCoeff,
                             releaseSlowCoeff,
                             1.0 - releaseSlowCoeff,
                             releaseMidCoeff,
                             1.0 - releaseMidCoeff,
                             releaseFastCoeff,
                             1.0 - releaseFastCoeff };

    // The signal state lives in locals for the block and is stored back at its
    // end: nothing else reads it meanwhile, and locals need not be written out
    // before every meter store.
    auto* const lineL = delayL.data();
    auto* const lineR = delayR.data();
    auto position = writePos;
    auto hpL = highPassL;
    auto hpR = highPassR;
    auto env = envelope;
    auto boostGainDb = gainDb;
    auto boostGain = gainLinear;
    auto inPeak = inputPeak;
    auto outPeak = outputPeak;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto xL = finiteOrSilence (left[i] * k.inputGainFactor);
        const auto xR = finiteOrSilence (right[i] * k.inputGainFactor);

        const auto inputDb = updateHeldPeakDb (inPeak, std::max (std::abs (xL), std::abs (xR)));

        // The read comes after the write, so the delay is exactly the lookahead.
        lineL[position] = xL;
        lineR[position] = xR;

        auto r = position - k.lookahead;
        if (r < 0)
            r += maxDelaySamples;

        const auto dL = lineL[r];
        const auto dR = lineR[r];

        // The side chain is the undelayed input.
        const auto yL = hpL.process (xL, k.hpCoeff);
        const auto yR = hpR.process (xR, k.hpCoeff);

        const auto s = (double) std::max (std::abs (yL), std::abs (yR));

        if (s > env)
            env = narrowToFloat (k.attack * env + k.attackRest * s);
        else
            env = narrowToFloat (k.releaseSlow * env + k.releaseSlowRest * s);

        // Finite samples near the float limit can still overflow the high-pass;
        // an infinite or NaN side chain would hold the boost at 0 dB for good, so
        // it starts over as after prepare().
        if (! (std::isfinite (yL) && std::isfinite (yR) && std::isfinite (env)))
        {
            hpL.reset();
            hpR.reset();
            env = initialEnvelope();
        }

        auto envDb = -140.0;
        auto gate = 0.0;

        if (env > silenceFloor)
        {
            envDb = 20.0 * std::log10 (env);
            gate = std::clamp ((envDb + 50.0) / 20.0, 0.0, 1.0);
        }

        boostGainDb = smoothedBoostDb (k, boostGainDb, targetBoostDb (k, envDb, gate));
        boostGain = std::pow (10.0, boostGainDb * 0.05);

        const auto g = (float) (k.makeupGain * boostGain);
        const auto outL = softClip (dL * g);
        const auto outR = softClip (dR * g);
        left[i] = outL;
        right[i] = outR;

        auto boost = 0.0f;
        if (boostGain > silenceFloor)
        {
            const auto bDb = 20.0 * std::log10 (boostGain);
            boost = bDb > 0.0 ? (float) bDb : 0.0f;
        }
        const auto outputDb = updateHeldPeakDb (outPeak, std::max (std::abs (outL), std::abs (outR)));

        // The three meter values are published together at the end of the
        // frame, in the order input, boost, output. An exchange holds back every
        // load after it, so one in the middle of the frame would stall the side
        // chain behind it. Nothing another thread can see comes in between, so
        // a reader gets the same values in the same order, the input's a moment
        // later.
        inputLevelDb.store (inputDb, std::memory_order_seq_cst);
        boostDb.store (boost, std::memory_order_seq_cst);
        outputLevelDb.store (outputDb, std::memory_order_seq_cst);

        position = (position + 1) & (maxDelaySamples - 1);
    }

    writePos = position;
    highPassL = hpL;
    highPassR = hpR;
    envelope = env;
    gainDb = boostGainDb;
    gainLinear = boostGain;
    inputPeak = inPeak;
    outputPeak = outPeak;
}
