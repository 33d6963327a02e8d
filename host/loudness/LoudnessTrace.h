#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace QuorlinHost
{
    /** What one render shows: short-term loudness before and after, and the plug-in's gain, one point per secondsPerPoint. */
    struct LoudnessCurves
    {
        double secondsPerPoint = 0.1;
        std::vector<float> beforeLufs, afterLufs, gainDb; // minus infinity where silent (or gated)
        std::vector<float> levellingDb; // the gain of the voice levelling before the plug-in, when it ran
        std::vector<float> limiterDb; // the true-peak limiter's gain after the plug-in (0 or below), when it ran
        std::optional<double> targetLufs;
        juce::String title; // the input's file name
    };

    /** Short-term (3 s, EBU R 128 / libebur128) loudness every 100 ms of the input and of the plug-in's aligned output, and the gain the plug-in applied.

        A host cannot read the plug-in's boost, so the gain here is measured:
        the mean square of the aligned output over that of the input across
        the last 400 ms, less the pre-gain. It is everything the plug-in did to
        the level (boost plus make-up, soft clipping and output volume), not
        its internal boost. Where the input's level over those 400 ms, after
        the pre-gain, lies below gainGateDbfs (well under the plug-in's gate
        region) the gain is undefined and reads minus infinity.

        A point is 100 ms cut to whole samples (secondsPerPoint of the curves
        gives it exactly); a last, shorter stretch counts as a point too. The
        two streams may be fed in any block sizes, separately; only a few
        figures per point are kept, never the audio.
    */
    class LoudnessTrace
    {
    public:
        LoudnessTrace (int numChannels, double sampleRate);
        ~LoudnessTrace();

        void addInput (const float* const* channels, int numFrames); // the file as read, before any pre-gain
        void addOutput (const float* const* channels, int numFrames); // the plug-in's aligned output, before any post gain

        /** What goes into the plug-in when a stage that varies over time comes
            before it: the gain is then measured against this, not the input. */
        void addStaged (const float* const* channels, int numFrames);

        /** The figures so far. preGainDb and postGainDb are the constant gains applied before and after the plug-in;
            a stream that is behind the other reads minus infinity for the points it has not reached. */
        LoudnessCurves curves (double preGainDb, double postGainDb, std::optional<double> targetLufs, const juce::String& title) const;

        /** The pre-gained input level below which the gain is left undefined. */
        static constexpr double gainGateDbfs = -70.0;

    private:
        class Stream;
        const std::unique_ptr<Stream> input, output, staged;
        const double rate;

        JUCE_DECLARE_NON_COPYABLE (LoudnessTrace)
    };
}
