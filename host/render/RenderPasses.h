#pragma once

#include "LoudnessSlope.h"
#include "RenderJob.h"
#include "RenderPass.h"

#include <atomic>
#include <memory>

/** The passes of one file's render, each a stream of the whole input. First,
    when an automatic pre-gain or the voice levelling needs it, the input alone
    is measured; then, with a loudness target, the plug-in's output is measured
    for the gain that meets it; then the output is written. A lossy output is
    measured as decoded from the file, which is what people hear, and with a
    target encoded again while it passes the ceiling or misses the target. What
    each pass finds goes into the outcome. */
class RenderPasses
{
public:
    RenderPasses (const RenderPlan& plan, QuorlinHost::AudioFileReader& reader, PreparedPlugin& plugin,
                  std::atomic<juce::int64>& framesRead, FileOutcome& outcome);

    /** The first pass: the pre-gain and the voice levelling's gain curve;
        where the curve lifts speech, a pass through the plug-in follows, to
        which the curve is fitted. */
    bool measureInput();

    /** The second pass: the gain after the plug-in. */
    bool measureTarget();

    /** The writing pass, and for a lossy output with a target the ones that
        encode it again. With traced, the last one is traced for a picture.
        Leaves the file complete, for the writer to commit. */
    bool write (QuorlinHost::AudioFileWriter& writer, const juce::File& output, const QuorlinHost::OutputSettings& settings,
                bool traced);

    /** The lossless writing passes with nothing written: what the output of a
        WAV, FLAC or AIFF render would measure, with the same gain. */
    bool measureOutput();

    std::unique_ptr<QuorlinHost::VoiceLeveller> leveller;
    std::unique_ptr<QuorlinHost::LoudnessTrace> trace;

    /** With a loudness target, the true-peak limiter of the last writing pass. */
    std::unique_ptr<QuorlinHost::TruePeakLimiter> limiter;

    /** The input as read and the output as written (a lossy one as decoded), in the last writing pass. */
    QuorlinHost::Loudness before, after;

private:
    RenderPass throughPlugin (double gainDb);
    bool followPlugin();
    bool landedLossless (int passes, LoudnessSlope& slope);
    bool writeOnce (QuorlinHost::AudioFileWriter* writer, const juce::File& output, const QuorlinHost::OutputSettings& settings,
                    bool traced, bool lossy, double limiterCeilingDbtp);

    /** With a target, the plug-in's output of the pass that measures it, which the writing passes read back. */
    std::unique_ptr<KeptPluginOutput> kept;

    /** Whether the input as read (before) is measured: once, in the
        measuring pass or the one that measures the target, and not again
        while writing. */
    bool beforeMeasured = false;

    const RenderPlan& plan;
    QuorlinHost::AudioFileReader& reader;
    PreparedPlugin& plugin;
    std::atomic<juce::int64>& framesRead;
    FileOutcome& outcome;
};
