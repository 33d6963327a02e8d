#include "RenderPasses.h"

#include "BlockQueue.h"
#include "InputStaging.h"
#include "LossyEncodings.h"
#include "LoudnessSlope.h"
#include "TargetGain.h"
#include "TargetTolerance.h"

#include <cmath>

namespace
{
    // Where the limiter takes much, a lossless output falls a little short
    // of the target: it is written again, with the gain raised by the miss.
    constexpr auto losslessToleranceLu = 0.1;
    constexpr auto maxLosslessPasses = 4;

    // A file that the limiter cannot bring closer than this to the target
    // under the ceiling (an extreme target) counts as held by the ceiling.
    constexpr auto limiterShortfallLu = 0.5;

    // The true peak is measured before the output is rounded to its bit depth;
    // this much headroom keeps the written file at or below the ceiling too.
    constexpr auto ceilingMarginDb = 0.01;

    /** The input alone, as read, into the meters and the leveller that are
        given, each part on a thread of its own when threaded: the loudness
        for the pre-gain, the leveller's loudness and its voicing, and the
        input's loudness and each channel's true peak. */
    bool readInto (QuorlinHost::AudioFileReader& reader, std::atomic<juce::int64>& framesRead, QuorlinHost::LoudnessMeter* meter,
                   QuorlinHost::VoiceLeveller* leveller, SplitMeter* asRead, bool threaded, juce::String& error)
    {
        constexpr auto blockSize = 4096;
        const auto channels = reader.getNumChannels();
        std::vector<std::unique_ptr<BlockQueue>> parts;

        const auto add = [&] (BlockQueue::Consumer consumer) {
            parts.push_back (std::make_unique<BlockQueue> (channels, blockSize, threaded, std::move (consumer)));
        };

        if (meter != nullptr)
            add ([meter] (juce::AudioBuffer<float>& block, int numFrames) {
                meter->add (block, 0, numFrames);
                return true;
            });

        if (leveller != nullptr)
        {
            add ([leveller] (juce::AudioBuffer<float>& block, int numFrames) {
                leveller->measureLoudness (block, numFrames);
                return true;
            });
            add ([leveller] (juce::AudioBuffer<float>& block, int numFrames) {
                leveller->measureVoicing (block, numFrames);
                return true;
            });
        }

        if (asRead != nullptr)
        {
            add ([asRead] (juce::AudioBuffer<float>& block, int numFrames) {
                asRead->loudness.add (block, 0, numFrames);
                return true;
            });

            for (int ch = 0; ch < (int) asRead->truePeaks.size(); ++ch)
                add ([asRead, ch] (juce::AudioBuffer<float>& block, int numFrames) {
                    addChannel (*asRead->truePeaks[(size_t) ch], block, ch, numFrames);
                    return true;
                });
        }

        juce::AudioBuffer<float> block (channels, blockSize);
        reader.rewind();
        auto ok = true;

        for (juce::int64 pos = 0; ok && pos < reader.getLength(); pos += block.getNumSamples())
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), reader.getLength() - pos);
            ok = reader.read (block, numFrames, error);

            for (auto& part : parts)
                ok = ok && part->push (block, 0, numFrames);

            framesRead += numFrames;
        }

        // Waits for every part, even after one has failed.
        for (auto& part : parts)
            ok = part->finish() && ok;

        return ok;
    }
}

RenderPasses::RenderPasses (const RenderPlan& p, QuorlinHost::AudioFileReader& r, PreparedPlugin& pl,
                            std::atomic<juce::int64>& frames, FileOutcome& o)
    : plan (p), reader (r), plugin (pl), framesRead (frames), outcome (o)
{
}

bool RenderPasses::measureInput()
{
    outcome.preGainDb = plan.preGainDb;

    if (! plan.autoPreGain && ! plan.levelVoices)
        return true;

    const auto channels = reader.getNumChannels();
    std::unique_ptr<QuorlinHost::LoudnessMeter> unstaged;

    if (plan.autoPreGain)
        unstaged = std::make_unique<QuorlinHost::LoudnessMeter> (channels, reader.getSampleRate());

    if (plan.levelVoices)
    {
        leveller = std::make_unique<QuorlinHost::VoiceLeveller> (channels, reader.getSampleRate());
        leveller->reserveFor (reader.getLength());
    }

    // The input as read is measured here, beside the leveller's figures, and
    // not again while writing: later, the leveller holds more, and the
    // meters' queues would add to it.
    SplitMeter asRead (channels, reader.getSampleRate());

    if (! readInto (reader, framesRead, unstaged.get(), leveller.get(), &asRead, plan.pipelined, outcome.error))
        return false;

    before = asRead.result();
    beforeMeasured = true;

    if (unstaged != nullptr)
        outcome.preGainDb = automaticPreGainDb (unstaged->result(), plugin.sensitivity, plugin.inputGainDb, channels);

    if (leveller != nullptr)
    {
        leveller->plan (outcome.preGainDb);
        outcome.levelVoicesDb = leveller->gainRangeDb();
    }

    return followPlugin();
}

bool RenderPasses::followPlugin()
{
    // The voice levelling's curve, once played to the plug-in, takes the
    // plug-in's own settling out of the phrases and the room noise it lifts
    // out of the quiet, with the target's gain (read from the same pass) on
    // top. The plug-in's answer to that change moves the loudness by a few
    // tenths of a LU, which the frames cannot tell, so the target is
    // measured afterwards, on the curve as it is then.
    if (leveller == nullptr || ! leveller->wantsPluginAnswer())
        return true;

    const auto latency = plugin.settings.keepLatency ? (juce::int64) plugin.instance->getLatencySamples() : 0;
    QuorlinHost::FrameLoudness output (reader.getNumChannels(), reader.getSampleRate(), leveller->getFrameLength(), latency);
    SplitMeter levelled (reader.getNumChannels(), reader.getSampleRate(), SplitMeter::Measured::integratedOnly);
    auto probing = throughPlugin (0.0);
    probing.pluginFrames = &output;

    if (plan.targetLufs.has_value())
        probing.outputMeter = &levelled;

    if (! probing.run (outcome.error))
        return false;

    const auto laterGainDb = plan.targetLufs.has_value() ? targetGainFor (levelled.result(), *plan.targetLufs, plan.maxTruePeakDbtp).gainDb : 0.0;
    leveller->followPlugin (output.finish(), laterGainDb);
    outcome.levelVoicesDb = leveller->gainRangeDb();
    plugin.restart();
    return true;
}

RenderPass RenderPasses::throughPlugin (double gainDb)
{
    return { reader, plugin, framesRead, outcome.preGainDb, gainDb, nullptr, nullptr, nullptr, nullptr, leveller.get(), plan.pipelined };
}

bool RenderPasses::measureTarget()
{
    if (! plan.targetLufs.has_value())
        return true;

    // The target gain follows from the integrated loudness; the limiter after
    // it keeps the true peak, which is measured only for the bound on what the
    // limiter may take, and the range is not measured here.
    SplitMeter levelled (reader.getNumChannels(), reader.getSampleRate(), SplitMeter::Measured::integratedAndTruePeak);
    auto measuring = throughPlugin (0.0);
    measuring.outputMeter = &levelled;
    kept = std::make_unique<KeptPluginOutput> (reader.getNumChannels());
    measuring.keep = kept.get();
    SplitMeter asRead (reader.getNumChannels(), reader.getSampleRate());

    if (! beforeMeasured)
        measuring.inputMeter = &asRead;

    if (! measuring.run (outcome.error))
        return false;

    if (! beforeMeasured)
    {
        before = asRead.result();
        beforeMeasured = true;
    }

    // The plug-in would give the same again: the writing passes read it back.
    if (! kept->finishWriting())
        kept.reset();

    const auto target = targetGainFor (levelled.result(), *plan.targetLufs, plan.maxTruePeakDbtp);
    outcome.gainDb = target.gainDb;
    outcome.heldByCeiling = target.heldByCeiling;
    outcome.heldByGainBound = target.heldByGainBound;
    outcome.heldByLimiterBound = target.heldByLimiterBound;
    plugin.restart();
    return true;
}

bool RenderPasses::write (QuorlinHost::AudioFileWriter& writer, const juce::File& output, const QuorlinHost::OutputSettings& settings,
                          bool traced)
{
    const auto lossy = QuorlinHost::isLossy (settings.format);
    LossyEncodings encodings (plan);
    LoudnessSlope slope;

    for (auto passes = 1;; ++passes)
    {
        if (! writeOnce (&writer, output, settings, traced, lossy, encodings.limiterCeilingDbtp() - ceilingMarginDb))
            return false;

        if (! lossy)
        {
            if (landedLossless (passes, slope))
                return true;

            continue;
        }

        ++outcome.encodings;

        if (! measureDecoded (writer.getPartFile(), after, framesRead, outcome.error))
            return false;

        if (! plan.targetLufs.has_value() || ! std::isfinite (after.integratedLufs))
            return true;

        const auto next = encodings.afterEncoding (after, output, outcome);

        if (next == LossyEncodings::Next::failed)
            return false;

        if (next == LossyEncodings::Next::done)
        {
            outcome.missedByEncoder = encodings.missedTarget (after, outcome);
            return true;
        }

        plugin.restart();
    }
}

bool RenderPasses::measureOutput()
{
    // The lossless writing passes, gain corrections and all, with nothing written.
    LoudnessSlope slope;

    for (auto passes = 1;; ++passes)
    {
        if (! writeOnce (nullptr, {}, {}, false, false, plan.maxTruePeakDbtp - ceilingMarginDb))
            return false;

        if (landedLossless (passes, slope))
            return true;
    }
}

bool RenderPasses::landedLossless (int passes, LoudnessSlope& slope)
{
    const auto missing = plan.targetLufs.has_value() && std::isfinite (after.integratedLufs)
                             ? *plan.targetLufs - after.integratedLufs
                             : 0.0;

    // A gain held at its bound is written as it is.
    const auto bounded = outcome.heldByGainBound || outcome.heldByLimiterBound;

    if (std::abs (missing) <= losslessToleranceLu || passes >= maxLosslessPasses
        || surplusIsTheGates (*plan.targetLufs, missing) || bounded)
    {
        outcome.heldByCeiling = ! bounded && missing > limiterShortfallLu;
        return true;
    }

    outcome.gainDb += slope.stepFor (outcome.gainDb, after.integratedLufs, missing);
    plugin.restart();
    return false;
}

bool RenderPasses::writeOnce (QuorlinHost::AudioFileWriter* writer, const juce::File& output,
                              const QuorlinHost::OutputSettings& settings, bool traced, bool lossy, double limiterCeilingDbtp)
{
    if (writer != nullptr && ! writer->open (output, settings, outcome.error))
        return false;

    if (traced)
        trace = std::make_unique<QuorlinHost::LoudnessTrace> (reader.getNumChannels(), reader.getSampleRate());

    // A lossless output is measured as it is written, a lossy one afterwards, as decoded.
    SplitMeter asRead (reader.getNumChannels(), reader.getSampleRate());
    auto asWritten = lossy ? nullptr : std::make_unique<SplitMeter> (reader.getNumChannels(), reader.getSampleRate());
    auto writing = throughPlugin (outcome.gainDb);
    writing.inputMeter = beforeMeasured ? nullptr : &asRead;
    writing.outputMeter = asWritten.get();
    writing.writer = writer;
    writing.trace = trace.get();
    writing.replay = kept.get();

    if (plan.targetLufs.has_value())
    {
        limiter = std::make_unique<QuorlinHost::TruePeakLimiter> (reader.getNumChannels(), reader.getSampleRate(), limiterCeilingDbtp);
        writing.limiter = limiter.get();
    }

    if (! writing.run (outcome.error) || (writer != nullptr && ! writer->complete (outcome.error)))
        return false;

    if (limiter != nullptr)
    {
        outcome.limited = true;
        outcome.limiterLargestDb = limiter->largestReductionDb();
        outcome.limiterTypicalDb = limiter->typicalReductionDb();
    }

    if (writer != nullptr)
        outcome.encodedKbps = writer->getEncodedKbps();

    if (! beforeMeasured)
        before = asRead.result();

    if (asWritten != nullptr)
        after = asWritten->result();

    return true;
}
