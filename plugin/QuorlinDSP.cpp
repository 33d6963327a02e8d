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
}

void QuorlinDSP::prepare (double newSampleRate)
{
    // A rate that is not a positive finite number would turn the coefficients
    // into NaN or make the filters grow without bound: the last good rate stays.
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;

    delayL.assign ((size_t) maxDelaySamples, 0.0f);
    delayR.assign ((size_t) maxDelaySamples, 0.0f);

    writePos = 0;
    inputPeak = outputPeak = 0.0f;

    updateParams();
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

double QuorlinDSP::targetBoostDb (double envDb, double gate) const noexcept
{
    if (envDb >= thresholdDb)
        return 0.0;

    const auto diff = thresholdDb - envDb;
    const auto base = (1.0 - 1.0 / ratio) * diff;

    // Within 6 dB of the threshold the cubic knee meets the straight part at 6 dB.
    if (envDb >= kneeStartDb)
        return base * (diff / 6.0) * (diff / 6.0) * gate;

    return base * gate;
}

void QuorlinDSP::smoothBoost (double target) noexcept
{
    auto c = attackCoeff;

    if (target <= gainDb)
    {
        // The further the boost has to fall, the faster it falls.
        const auto fall = gainDb - target;
        c = fall > 15.0  ? releaseFastCoeff
            : fall > 6.0 ? releaseMidCoeff
                         : releaseSlowCoeff;
    }

    gainDb = c * gainDb + (1.0 - c) * target;
    gainLinear = std::pow (10.0, gainDb * 0.05);
}

// The hold rises at once to a new peak and otherwise falls by a fixed factor
// per sample; the result is the held peak in dBFS.
float QuorlinDSP::updateHeldPeakDb (float& peakHold, float level) noexcept
{
    peakHold = level > peakHold ? level : peakHold * peakFall;
    return peakHold > silenceFloorF ? 20.0f * std::log10 (peakHold) : silenceDb;
}

QuorlinFrame QuorlinDSP::processFrame (float inputLeft, float inputRight, float inputGainFactor) noexcept
{
    const auto xL = finiteOrSilence (inputLeft * inputGainFactor);
    const auto xR = finiteOrSilence (inputRight * inputGainFactor);

    const auto inputDb = updateHeldPeakDb (inputPeak, std::max (std::abs (xL), std::abs (xR)));
    inputLevelDb.store (inputDb, std::memory_order_seq_cst);

    // The read comes after the write, so the delay is exactly the lookahead.
    delayL[(size_t) writePos] = xL;
    delayR[(size_t) writePos] = xR;

    auto r = writePos - (int32_t) lookaheadSamples;
    if (r < 0)
        r += maxDelaySamples;

    const auto dL = delayL[(size_t) r];
    const auto dR = delayR[(size_t) r];

    // The side chain is the undelayed input.
    const auto yL = highPassL.process (xL, hpCoeff);
    const auto yR = highPassR.process (xR, hpCoeff);

    const auto s = (double) std::max (std::abs (yL), std::abs (yR));

    if (s > envelope)
        envelope = narrowToFloat (attackCoeff * envelope + (1.0 - attackCoeff) * s);
    else
        envelope = narrowToFloat (releaseSlowCoeff * envelope + (1.0 - releaseSlowCoeff) * s);

    // Finite samples near the float limit can still overflow the high-pass;
    // an infinite or NaN side chain would hold the boost at 0 dB for good, so
    // it starts over as after prepare().
    if (! (std::isfinite (yL) && std::isfinite (yR) && std::isfinite (envelope)))
        resetSideChain();

    auto envDb = -140.0;
    auto gate = 0.0;

    if (envelope > silenceFloor)
    {
        envDb = 20.0 * std::log10 (envelope);
        gate = std::clamp ((envDb + 50.0) / 20.0, 0.0, 1.0);
    }

    smoothBoost (targetBoostDb (envDb, gate));

    const auto g = (float) (makeupGain * gainLinear);
    const QuorlinFrame out { softClip (dL * g), softClip (dR * g) };

    auto boost = 0.0f;
    if (gainLinear > silenceFloor)
    {
        const auto bDb = 20.0 * std::log10 (gainLinear);
        boost = bDb > 0.0 ? (float) bDb : 0.0f;
    }
    boostDb.store (boost, std::memory_order_seq_cst);

    const auto outputDb = updateHeldPeakDb (outputPeak, std::max (std::abs (out.left), std::abs (out.right)));
    outputLevelDb.store (outputDb, std::memory_order_seq_cst);

    writePos = (writePos + 1) & (maxDelaySamples - 1);
    return out;
}
