#pragma once

#include "RenderJob.h"
#include "audiofiles/AudioFiles.h"
#include "audiofiles/PartFile.h"

#include <memory>

/** --mono and --sample-rate. The input is down-mixed and resampled before
    every pass, into a staging file beside the output, so the plug-in, the
    loudness target, the true-peak limiter and the meters all work on the
    audio as it is written: the target and the ceiling hold in the file, and
    the figures reported are of its shape. */
class OutputShape
{
public:
    /** The output's channels and rate for an input of these. */
    static int channelsFor (const RenderPlan& plan, int inputChannels) noexcept { return plan.mono ? 1 : inputChannels; }
    static double rateFor (const RenderPlan& plan, double inputRate) noexcept { return plan.sampleRate > 0 ? (double) plan.sampleRate : inputRate; }

    /** Whether the plan changes an input of these channels and rate. */
    static bool changes (const RenderPlan& plan, int inputChannels, double inputRate) noexcept
    {
        return channelsFor (plan, inputChannels) != inputChannels || rateFor (plan, inputRate) != inputRate;
    }

    /** The frames a render of the input reads, over the shaping and every pass. */
    static juce::int64 framesToRender (const RenderPlan& plan, int inputChannels, double inputRate, juce::int64 inputLength);

    /** Where the plan changes the input, writes it shaped (32-bit float WAV)
        into a staging file beside the output and opens shaped on that. Each
        frame read adds to framesRead. */
    bool apply (const RenderPlan& plan, const juce::File& output, QuorlinHost::AudioFileReader& input,
                QuorlinHost::AudioFileReader& shaped, std::atomic<juce::int64>& framesRead, juce::String& error);

    /** Whether apply() wrote a staging file, which the render then reads. */
    bool isApplied() const noexcept { return staging != nullptr; }

private:
    std::unique_ptr<QuorlinHost::PartFile> staging;
};
