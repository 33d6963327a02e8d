#include "LossyEncodings.h"
#include "TargetTolerance.h"

#include "audiofiles/FfmpegDecoder.h"

#include <cmath>

namespace
{
    // A decoded file within the tolerance of the target, and under the
    // ceiling, is done; a correction stops this far below the ceiling. It is
    // done too once the ceiling leaves less room than lossyRoomLu to rise, and
    // at most maxEncodings times.
    constexpr auto lossyLoudnessToleranceLu = 0.05;
    constexpr auto lossyCeilingMarginDb = 0.05;
    constexpr auto lossyRoomLu = 0.1;
    constexpr auto maxEncodings = 6;
    constexpr auto lossyTargetMissLu = targetToleranceLu;
}

bool measureDecoded (const juce::File& file, QuorlinHost::Loudness& loudness, juce::String& error)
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
    }

    loudness = meter.result();
    return true;
}

LossyEncodings::LossyEncodings (const RenderPlan& plan)
    : targetLufs (plan.targetLufs.value_or (0.0)), maxTruePeakDbtp (plan.maxTruePeakDbtp)
{
}

LossyEncodings::Next LossyEncodings::afterEncoding (const QuorlinHost::Loudness& decoded, const juce::File& output,
                                                    FileOutcome& outcome)
{
    // The gain that would bring the decoded file to the target, and the
    // most the ceiling allows it to rise. Once lowered for the ceiling it
    // never rises again, so the encodings cannot swing about it.
    const auto wanted = targetLufs - decoded.integratedLufs;
    const auto room = maxTruePeakDbtp - lossyCeilingMarginDb - decoded.truePeakDbtp;
    const auto underCeiling = decoded.truePeakDbtp <= maxTruePeakDbtp;
    const auto mayRise = ! loweredForCeiling && room > lossyRoomLu;

    if (underCeiling && (std::abs (wanted) <= lossyLoudnessToleranceLu || (wanted > 0.0 && ! mayRise)))
    {
        outcome.heldByCeiling = wanted > lossyLoudnessToleranceLu;
        return Next::done;
    }

    if (outcome.encodings == maxEncodings)
    {
        if (underCeiling)
            return Next::done;

        outcome.error = "cannot write " + output.getFullPathName() + ": encoded " + juce::String (maxEncodings)
                        + " times, its true peak stays above the ceiling of " + juce::String (maxTruePeakDbtp, 1) + " dBTP";
        return Next::failed;
    }

    // At low bit rates the peaks follow the gain only loosely: each further
    // lowering for the ceiling goes twice as far as the overshoot says.
    if (! underCeiling)
        ceilingSteps = ceilingSteps == 0.0 ? 1.0 : ceilingSteps * 2.0;

    outcome.heldByCeiling = wanted > room;
    loweredForCeiling = loweredForCeiling || ! underCeiling;
    outcome.gainDb += underCeiling ? juce::jmin (wanted, room) : juce::jmin (wanted, room * ceilingSteps);
    return Next::encodeAgain;
}

bool LossyEncodings::missedTarget (const QuorlinHost::Loudness& decoded, const FileOutcome& outcome) const
{
    return ! outcome.heldByCeiling && std::isfinite (decoded.integratedLufs)
           && std::abs (targetLufs - decoded.integratedLufs) > lossyTargetMissLu;
}
