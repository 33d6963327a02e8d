#include "LossyEncodings.h"
#include "TargetTolerance.h"

#include "audiofiles/FfmpegDecoder.h"

#include <cmath>

namespace
{
    // A decoded file within the tolerance of the target, and under the
    // ceiling, is done; the limiter's ceiling comes down by the overshoot and
    // this margin. It is encoded at most maxEncodings times.
    constexpr auto lossyLoudnessToleranceLu = 0.05;
    constexpr auto lossyCeilingMarginDb = 0.05;
    constexpr auto maxEncodings = 6;

    // A file that the limiter cannot bring closer than this to the target
    // under the ceiling (an extreme target) counts as held by the ceiling.
    constexpr auto limiterShortfallLu = 0.5;
    constexpr auto lossyTargetMissLu = targetToleranceLu;
}

bool measureDecoded (const juce::File& file, QuorlinHost::Loudness& loudness, std::atomic<juce::int64>& framesRead,
                     juce::String& error)
{
    QuorlinHost::FfmpegDecoder decoder;
    juce::String why;

    if (! decoder.open (file, why))
    {
        error = "cannot read back the encoded output: " + why;
        return false;
    }

    QuorlinHost::LoudnessMeter meter (decoder.getNumChannels(), decoder.getSampleRate());
    juce::AudioBuffer<float> block (decoder.getNumChannels(), 8192);

    for (auto got = block.getNumSamples(); got == block.getNumSamples();)
    {
        if (! decoder.read (block, block.getNumSamples(), got, why))
        {
            error = "cannot read back the encoded output: " + why;
            return false;
        }

        meter.add (block, 0, got);
        framesRead += got;
    }

    loudness = meter.result();
    return true;
}

LossyEncodings::LossyEncodings (const RenderPlan& plan)
    : targetLufs (plan.targetLufs.value_or (0.0)), maxTruePeakDbtp (plan.maxTruePeakDbtp), limiterCeiling (plan.maxTruePeakDbtp)
{
}

LossyEncodings::Next LossyEncodings::afterEncoding (const QuorlinHost::Loudness& decoded, const juce::File& output,
                                                    FileOutcome& outcome)
{
    // The gain that would bring the decoded file to the target; the peaks
    // above the ceiling are the limiter's to take.
    const auto wanted = targetLufs - decoded.integratedLufs;
    const auto underCeiling = decoded.truePeakDbtp <= maxTruePeakDbtp;

    // A gain held at its bound is not raised again.
    const auto bounded = outcome.heldByGainBound || outcome.heldByLimiterBound;

    if (underCeiling && (std::abs (wanted) <= lossyLoudnessToleranceLu || surplusIsTheGates (targetLufs, wanted) || bounded))
        return Next::done;

    if (outcome.encodings == maxEncodings)
    {
        if (underCeiling)
        {
            outcome.heldByCeiling = wanted > limiterShortfallLu;
            return Next::done;
        }

        outcome.error = "cannot write " + output.getFullPathName() + ": encoded " + juce::String (maxEncodings)
                        + " times, its true peak stays above the ceiling of " + juce::String (maxTruePeakDbtp, 1) + " dBTP";
        return Next::failed;
    }

    // At low bit rates the peaks follow the limiter only loosely: each
    // further lowering of its ceiling goes twice as far as the overshoot says.
    if (! underCeiling)
    {
        ceilingSteps = ceilingSteps == 0.0 ? 1.0 : ceilingSteps * 2.0;
        limiterCeiling -= (decoded.truePeakDbtp - maxTruePeakDbtp + lossyCeilingMarginDb) * ceilingSteps;
    }

    // While the peaks pass the ceiling the gain does not rise, so the
    // encodings close in on the ceiling from both sides.
    const auto step = slope.stepFor (outcome.gainDb, decoded.integratedLufs, wanted);
    outcome.gainDb += underCeiling ? step : juce::jmin (0.0, step);
    return Next::encodeAgain;
}

bool LossyEncodings::missedTarget (const QuorlinHost::Loudness& decoded, const FileOutcome& outcome) const
{
    return ! outcome.heldByCeiling && std::isfinite (decoded.integratedLufs)
           && std::abs (targetLufs - decoded.integratedLufs) > lossyTargetMissLu;
}
