#pragma once

#include "LoudnessSlope.h"
#include "RenderJob.h"

/** The loudness of a written lossy file as a player decodes it; every frame decoded adds to framesRead. */
bool measureDecoded (const juce::File& file, QuorlinHost::Loudness& loudness, std::atomic<juce::int64>& framesRead,
                     juce::String& error);

/** With a loudness target, what follows each encoding of a lossy output. An
    encoder changes the loudness a little (it drops the highest frequencies)
    and the peaks more, so the file is measured as decoded: further from the
    target than a tolerance, or above the ceiling, it is encoded again with the
    gain corrected by what it measured and the limiter's ceiling lowered by
    what its peaks overshot. */
class LossyEncodings
{
public:
    explicit LossyEncodings (const RenderPlan& plan);

    enum class Next
    {
        done,
        encodeAgain,
        failed
    };

    /** After an encoding that decoded to the loudness given: done, or encode
        again with the outcome's gain corrected, or failed with the outcome's
        error set (the ceiling still passed after the last encoding allowed). */
    Next afterEncoding (const QuorlinHost::Loudness& decoded, const juce::File& output, FileOutcome& outcome);

    /** Once done: whether the decoded file stayed further from the target
        than a lossless one would (at very low bit rates). */
    bool missedTarget (const QuorlinHost::Loudness& decoded, const FileOutcome& outcome) const;

    /** The ceiling the limiter keeps, in dBTP, for the next encoding. */
    double limiterCeilingDbtp() const noexcept { return limiterCeiling; }

private:
    const double targetLufs, maxTruePeakDbtp;
    double limiterCeiling;
    double ceilingSteps = 0.0;
    LoudnessSlope slope;
};
