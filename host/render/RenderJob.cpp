#include "RenderJob.h"

#include "BlockQueue.h"
#include "InputStaging.h"
#include "audiofiles/AudioFiles.h"
#include "hosting/HostedPlugin.h"
#include "loudness/LoudnessPlot.h"
#include "loudness/LoudnessTrace.h"
#include "audiofiles/MediaTags.h"
#include "hosting/OfflineRenderer.h"
#include "hosting/PluginParameters.h"
#include "levelling/VoiceLeveller.h"
#include "loudness/TruePeakLimiter.h"
#include "plugin/QuorlinParameters.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    // The true peak is measured before the output is rounded to its bit depth;
    // this much headroom keeps the written file at or below the ceiling too.
    constexpr auto ceilingMarginDb = 0.01;

    // A lossy encoder changes the loudness a little (it drops the highest
    // frequencies) and the peaks more. With a target, a decoded file further
    // from it than the tolerance, or above the ceiling, is encoded again with
    // the gain corrected by what the decoded file measured and the limiter's
    // ceiling lowered by the overshoot and this margin, at most maxEncodings times.
    constexpr auto lossyLoudnessToleranceLu = 0.05;
    constexpr auto lossyCeilingMarginDb = 0.05;
    constexpr auto maxEncodings = 6;

    // Where the limiter takes much, a lossless output falls a little short
    // of the target: it is written again, with the gain raised by the miss.
    constexpr auto losslessToleranceLu = 0.1;
    constexpr auto maxLosslessPasses = 4;
    constexpr auto lossyTargetMissLu = 0.1;

    /** How far the loudness follows the gain, learnt from one pass to the
        next: less than one to one where the limiter takes more as the gain
        rises, so the next gain goes further than the miss alone says. */
    struct LoudnessSlope
    {
        double lastGainDb = std::nan (""), lastLufs = std::nan (""), slope = 1.0;

        double stepFor (double gainDb, double lufs, double missingLu)
        {
            if (std::isfinite (lastGainDb) && std::abs (gainDb - lastGainDb) > 0.01)
                slope = juce::jlimit (0.2, 1.0, (lufs - lastLufs) / (gainDb - lastGainDb));

            lastGainDb = gainDb;
            lastLufs = lufs;
            return missingLu / slope;
        }
    };

    float gainFactor (double decibels)
    {
        return (float) std::pow (10.0, decibels * 0.05);
    }

    int outputBits (QuorlinHost::OutputFormat format, int inputBits, bool asFloat)
    {
        // The framework writes FLAC at 16 or 24 bits and AIFF at 8, 16 or 24.
        const auto depths = format == QuorlinHost::OutputFormat::flac   ? std::vector<int> { 16, 24 }
                            : format == QuorlinHost::OutputFormat::aiff ? std::vector<int> { 8, 16, 24 }
                                                                        : std::vector<int> { 8, 16, 24, 32 };

        if (asFloat && format == QuorlinHost::OutputFormat::wav)
            return 32;

        for (const auto bits : depths)
            if (inputBits == bits)
                return bits;

        return format == QuorlinHost::OutputFormat::flac && inputBits == 8 ? 16 : 24;
    }

    /** The loudness of a written lossy file as a player decodes it. */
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

    double plainValueOf (juce::AudioPluginInstance& plugin, const char* id)
    {
        auto* parameter = QuorlinHost::findParameter (plugin, id);
        return parameter != nullptr ? QuorlinHost::plainValueAt (*parameter, parameter->getValue()) : 0.0;
    }

    /** The plug-in for one file, created, configured and prepared on the message
        thread and released and destroyed there when this goes. */
    class PreparedPlugin
    {
    public:
        PreparedPlugin (const RenderPlan& plan, int numChannels, const QuorlinHost::RenderSettings& s, juce::String& error)
            : settings (s)
        {
            QuorlinHost::callOnMessageThread ([&] {
                QuorlinHost::HostedPlugin hosted { plan.plugin, QuorlinHost::createInstance (plan.plugin, settings.sampleRate, settings.blockSize, error) };

                if (hosted.instance == nullptr)
                    return;

                if (! QuorlinHost::setChannelCount (*hosted.instance, numChannels))
                {
                    error = "the plug-in refused a " + juce::String (numChannels == 1 ? "mono" : "stereo") + " layout";
                    return;
                }

                if (! plan.configure (*hosted.instance, error))
                    return;

                sensitivity = plainValueOf (*hosted.instance, QuorlinParameterIDs::sensitivity);
                inputGainDb = plainValueOf (*hosted.instance, QuorlinParameterIDs::inputGain);
                QuorlinHost::prepareOffline (*hosted.instance, settings);
                instance = std::move (hosted.instance);
            });
        }

        ~PreparedPlugin()
        {
            QuorlinHost::callOnMessageThread ([this] {
                if (instance != nullptr)
                    instance->releaseResources();

                instance.reset();
            });
        }

        /** Back to the state of a fresh prepare, for another pass. */
        void restart()
        {
            QuorlinHost::callOnMessageThread ([this] {
                instance->releaseResources();
                QuorlinHost::prepareOffline (*instance, settings);
            });
        }

        const QuorlinHost::RenderSettings settings;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        double sensitivity = 0.0, inputGainDb = 0.0;
    };

    /** Loudness measured by separate meters, the true peak of each channel
        apart, so each can run on a thread of its own. */
    struct SplitMeter
    {
        SplitMeter (int numChannels, double sampleRate)
            : loudness (numChannels, sampleRate, QuorlinHost::LoudnessMeter::Measures::loudness)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                truePeaks.push_back (std::make_unique<QuorlinHost::LoudnessMeter> (1, sampleRate,
                                                                                   QuorlinHost::LoudnessMeter::Measures::truePeak));
        }

        QuorlinHost::Loudness result() const
        {
            auto combined = loudness.result();

            for (const auto& peak : truePeaks)
                combined.truePeakDbtp = juce::jmax (combined.truePeakDbtp, peak->result().truePeakDbtp);

            return combined;
        }

        QuorlinHost::LoudnessMeter loudness;
        std::vector<std::unique_ptr<QuorlinHost::LoudnessMeter>> truePeaks;
    };

    /** One channel of a block, as a block of its own. */
    void addChannel (QuorlinHost::LoudnessMeter& meter, juce::AudioBuffer<float>& block, int channel, int numFrames)
    {
        const juce::AudioBuffer<float> view (block.getArrayOfWritePointers() + channel, 1, numFrames);
        meter.add (view, 0, numFrames);
    }

    /** One pass over the input through the plug-in: what comes in is measured
        as read (before any pre-gain), what goes out after the gain that follows
        the plug-in; the writer, when given, gets the output. Measuring and
        writing run on threads of their own beside the plug-in's processing,
        each on its own copy of the blocks, in order. */
    struct Pass
    {
        QuorlinHost::AudioFileReader& reader;
        PreparedPlugin& plugin;
        std::atomic<juce::int64>& framesRead;
        double preGainDb = 0.0, gainDb = 0.0;
        SplitMeter* inputMeter = nullptr;
        SplitMeter* outputMeter = nullptr;
        QuorlinHost::AudioFileWriter* writer = nullptr;
        QuorlinHost::LoudnessTrace* trace = nullptr;
        const QuorlinHost::VoiceLeveller* leveller = nullptr;
        bool threaded = false;

        /** With a target: the gain and then this limiter follow the plug-in, once, before the measuring and the writing. */
        QuorlinHost::TruePeakLimiter* limiter = nullptr;

        bool run (juce::String& error)
        {
            reader.rewind();
            const auto channels = reader.getNumChannels();
            const auto blockSize = plugin.settings.blockSize;
            const auto preGain = gainFactor (preGainDb), gain = gainFactor (gainDb);
            juce::String writeError;

            const auto afterGain = [this, gain] (juce::AudioBuffer<float>& block, int numFrames) {
                if (gainDb != 0.0 && limiter == nullptr)
                    block.applyGain (0, numFrames, gain);
            };

            std::vector<std::unique_ptr<BlockQueue>> inputQueues, pluginQueues, outputQueues;
            const auto add = [&] (std::vector<std::unique_ptr<BlockQueue>>& queues, BlockQueue::Consumer consumer) {
                queues.push_back (std::make_unique<BlockQueue> (channels, blockSize, threaded, std::move (consumer)));
            };

            if (inputMeter != nullptr || trace != nullptr)
                add (inputQueues, [this] (juce::AudioBuffer<float>& block, int numFrames) {
                    if (trace != nullptr)
                        trace->addInput (block.getArrayOfReadPointers(), numFrames);

                    if (inputMeter != nullptr)
                        inputMeter->loudness.add (block, 0, numFrames);

                    return true;
                });

            for (int ch = 0; inputMeter != nullptr && ch < channels; ++ch)
                add (inputQueues, [this, ch] (juce::AudioBuffer<float>& block, int numFrames) {
                    addChannel (*inputMeter->truePeaks[(size_t) ch], block, ch, numFrames);
                    return true;
                });

            // The trace takes the plug-in's own output, before any gain or limiting.
            if (trace != nullptr)
                add (pluginQueues, [this] (juce::AudioBuffer<float>& block, int numFrames) {
                    trace->addOutput (block.getArrayOfReadPointers(), numFrames);
                    return true;
                });

            if (outputMeter != nullptr)
                add (outputQueues, [this, afterGain] (juce::AudioBuffer<float>& block, int numFrames) {
                    afterGain (block, numFrames);
                    outputMeter->loudness.add (block, 0, numFrames);
                    return true;
                });

            for (int ch = 0; outputMeter != nullptr && ch < channels; ++ch)
                add (outputQueues, [this, afterGain, ch] (juce::AudioBuffer<float>& block, int numFrames) {
                    afterGain (block, numFrames);
                    addChannel (*outputMeter->truePeaks[(size_t) ch], block, ch, numFrames);
                    return true;
                });

            if (writer != nullptr)
                add (outputQueues, [&, afterGain] (juce::AudioBuffer<float>& block, int numFrames) {
                    afterGain (block, numFrames);
                    return writer->write (block, 0, numFrames, writeError);
                });

            const auto pushAll = [] (std::vector<std::unique_ptr<BlockQueue>>& queues, const juce::AudioBuffer<float>& block,
                                     int start, int numFrames) {
                for (auto& queue : queues)
                    if (! queue->push (block, start, numFrames))
                        return false;

                return true;
            };

            juce::int64 position = 0;

            const QuorlinHost::BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames) {
                if (! reader.read (block, numFrames, error) || ! pushAll (inputQueues, block, 0, numFrames))
                    return false;

                if (preGainDb != 0.0)
                    block.applyGain (0, numFrames, preGain);

                if (leveller != nullptr)
                    leveller->apply (block, position, numFrames);

                // The trace's gain is the plug-in's alone: output over what goes into the plug-in.
                if (trace != nullptr && leveller != nullptr)
                    trace->addStaged (block.getArrayOfReadPointers(), numFrames);

                position += numFrames;
                framesRead += numFrames;
                return true;
            };

            // The limiter's output lags its input: its first frames are
            // dropped, and its last come out of flush() after the plug-in's.
            auto toSkip = (juce::int64) (limiter != nullptr ? limiter->getLatency() : 0);

            const auto pushLimited = [&] (const juce::AudioBuffer<float>& block, int start, int numFrames) {
                const auto skip = (int) juce::jmin ((juce::int64) numFrames, toSkip);
                toSkip -= skip;
                return skip == numFrames || pushAll (outputQueues, block, start + skip, numFrames - skip);
            };

            const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
                if (! pushAll (pluginQueues, block, start, numFrames))
                    return false;

                if (limiter == nullptr)
                    return pushAll (outputQueues, block, start, numFrames);

                if (gainDb != 0.0)
                    block.applyGain (start, numFrames, gain);

                limiter->process (block, start, numFrames);
                return pushLimited (block, start, numFrames);
            };

            auto ok = QuorlinHost::streamOffline (*plugin.instance, channels, reader.getLength(), plugin.settings, source, sink);

            if (ok && limiter != nullptr)
            {
                juce::AudioBuffer<float> tail (channels, 0);
                limiter->flush (tail);
                ok = pushLimited (tail, 0, tail.getNumSamples());
            }

            for (auto* queues : { &inputQueues, &pluginQueues, &outputQueues })
                for (auto& queue : *queues)
                    ok = queue->finish() && ok;

            if (writeError.isNotEmpty())
                error = writeError;

            return ok;
        }
    };

    /** The measuring pass for an automatic pre-gain and the voice levelling:
        the input alone, into the meter and the leveller that are given. */
    bool measureInput (QuorlinHost::AudioFileReader& reader, std::atomic<juce::int64>& framesRead,
                       QuorlinHost::LoudnessMeter* meter, QuorlinHost::VoiceLeveller* leveller, juce::String& error)
    {
        juce::AudioBuffer<float> block (reader.getNumChannels(), 4096);
        reader.rewind();

        for (juce::int64 pos = 0; pos < reader.getLength(); pos += block.getNumSamples())
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), reader.getLength() - pos);

            if (! reader.read (block, numFrames, error))
                return false;

            if (meter != nullptr)
                meter->add (block, 0, numFrames);

            if (leveller != nullptr)
                leveller->measure (block, numFrames);

            framesRead += numFrames;
        }

        return true;
    }
}

bool checkChannelCount (const juce::File& input, int numChannels, juce::String& error)
{
    if (numChannels == 1 || numChannels == 2)
        return true;

    error = input.getFullPathName() + " has " + juce::String (numChannels) + " channels; only mono and stereo files can be rendered";
    return false;
}

FileOutcome renderFile (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                        const juce::File& plot, std::atomic<juce::int64>& framesRead)
{
    FileOutcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    QuorlinHost::AudioFileReader reader;
    auto& error = outcome.error;

    if (! reader.open (input, error) || ! reader.checkWholeData (error))
        return outcome;

    const auto channels = reader.getNumChannels();

    if (! checkChannelCount (input, channels, error))
        return outcome;

    PreparedPlugin plugin (plan, channels, { reader.getSampleRate(), plan.blockSize, plan.keepLatency }, error);

    if (plugin.instance == nullptr)
        return outcome;

    outcome.preGainDb = plan.preGainDb;
    std::unique_ptr<QuorlinHost::VoiceLeveller> leveller;

    if (plan.autoPreGain || plan.levelVoices)
    {
        std::unique_ptr<QuorlinHost::LoudnessMeter> unstaged;

        if (plan.autoPreGain)
            unstaged = std::make_unique<QuorlinHost::LoudnessMeter> (channels, reader.getSampleRate());

        if (plan.levelVoices)
            leveller = std::make_unique<QuorlinHost::VoiceLeveller> (channels, reader.getSampleRate());

        if (! measureInput (reader, framesRead, unstaged.get(), leveller.get(), error))
            return outcome;

        if (unstaged != nullptr)
            outcome.preGainDb = automaticPreGainDb (unstaged->result(), plugin.sensitivity, plugin.inputGainDb, channels);

        if (leveller != nullptr)
        {
            leveller->plan (outcome.preGainDb);
            outcome.levelVoicesDb = leveller->gainRangeDb();
        }
    }

    if (plan.targetLufs.has_value())
    {
        SplitMeter levelled (channels, reader.getSampleRate());
        Pass measuring { reader, plugin, framesRead, outcome.preGainDb, 0.0, nullptr, &levelled, nullptr, nullptr,
                         leveller.get(), plan.pipelined };

        if (! measuring.run (error))
            return outcome;

        const auto loudness = levelled.result();

        // Where the ceiling would stop the gain, the limiter takes the rest.
        if (std::isfinite (loudness.integratedLufs))
            outcome.gainDb = *plan.targetLufs - loudness.integratedLufs;

        plugin.restart();
    }

    const auto format = QuorlinHost::outputFormatFor (output).value_or (QuorlinHost::OutputFormat::wav);
    const auto lossy = QuorlinHost::isLossy (format);
    QuorlinHost::OutputSettings settings;
    settings.format = format;
    settings.sampleRate = reader.getSampleRate();
    settings.numChannels = channels;
    settings.bitsPerSample = outputBits (format, reader.getBitsPerSample(), plan.asFloat);
    settings.bitrateKbps = plan.bitrateKbps > 0 ? plan.bitrateKbps : QuorlinHost::bitrateRangeOf (format).standard;

    if (lossy && reader.getLength() == 0)
    {
        // An MP3, Opus or M4A file of no frames is one that players and FFmpeg refuse.
        error = "cannot write " + output.getFullPathName() + ": " + input.getFileName() + " holds no audio to encode";
        return outcome;
    }

    if (lossy)
        settings.tags = QuorlinHost::readMediaTags (input);

    std::unique_ptr<SplitMeter> before, after;
    QuorlinHost::Loudness decoded;
    auto ceilingSteps = 0.0;
    auto limiterCeilingDbtp = plan.maxTruePeakDbtp - ceilingMarginDb;
    auto losslessPasses = 0;
    LoudnessSlope slope;
    std::unique_ptr<QuorlinHost::TruePeakLimiter> limiter;
    QuorlinHost::AudioFileWriter writer;
    std::unique_ptr<QuorlinHost::LoudnessTrace> trace;

    // A lossless output is measured as it is written. A lossy one is measured
    // as decoded from the file, which is what people hear: with a target, a
    // decoded true peak above the ceiling lowers the gain and encodes again.
    for (;;)
    {
        if (! writer.open (output, settings, error))
            return outcome;

        if (plot != juce::File())
            trace = std::make_unique<QuorlinHost::LoudnessTrace> (channels, reader.getSampleRate());

        before = std::make_unique<SplitMeter> (channels, reader.getSampleRate());
        after = std::make_unique<SplitMeter> (channels, reader.getSampleRate());

        if (plan.targetLufs.has_value())
            limiter = std::make_unique<QuorlinHost::TruePeakLimiter> (channels, reader.getSampleRate(), limiterCeilingDbtp);

        Pass writing { reader, plugin, framesRead, outcome.preGainDb, outcome.gainDb, before.get(), lossy ? nullptr : after.get(),
                       &writer, trace.get(), leveller.get(), plan.pipelined, limiter.get() };

        if (! writing.run (error) || ! writer.complete (error))
            return outcome;

        if (! lossy)
        {
            // Where the limiter took much, the loudness falls a little short:
            // once more, with the gain raised by what is missing.
            const auto written = after->result().integratedLufs;
            const auto missing = plan.targetLufs.has_value() && std::isfinite (written) ? *plan.targetLufs - written : 0.0;

            if (std::abs (missing) <= losslessToleranceLu || ++losslessPasses >= maxLosslessPasses)
                break;

            outcome.gainDb += slope.stepFor (outcome.gainDb, written, missing);
            plugin.restart();
            continue;
        }

        ++outcome.encodings;

        if (! measureDecoded (writer.getPartFile(), decoded, error))
            return outcome;

        if (! plan.targetLufs.has_value() || ! std::isfinite (decoded.integratedLufs))
            break;

        // The gain that would bring the decoded file to the target; the
        // limiter's ceiling comes down by what the decoded peaks overshoot.
        const auto wanted = *plan.targetLufs - decoded.integratedLufs;
        const auto underCeiling = decoded.truePeakDbtp <= plan.maxTruePeakDbtp;

        if (underCeiling && std::abs (wanted) <= lossyLoudnessToleranceLu)
            break;

        if (outcome.encodings == maxEncodings)
        {
            if (underCeiling)
                break;

            error = "cannot write " + output.getFullPathName() + ": encoded " + juce::String (maxEncodings)
                    + " times, its true peak stays above the ceiling of " + juce::String (plan.maxTruePeakDbtp, 1) + " dBTP";
            return outcome;
        }

        // At low bit rates the peaks follow the limiter only loosely: each
        // further lowering of its ceiling goes twice as far as the overshoot says.
        if (! underCeiling)
        {
            ceilingSteps = ceilingSteps == 0.0 ? 1.0 : ceilingSteps * 2.0;
            limiterCeilingDbtp -= (decoded.truePeakDbtp - plan.maxTruePeakDbtp + lossyCeilingMarginDb) * ceilingSteps;
        }

        outcome.gainDb += slope.stepFor (outcome.gainDb, decoded.integratedLufs, wanted);
        plugin.restart();
    }

    if (lossy && plan.targetLufs.has_value() && ! outcome.heldByCeiling && std::isfinite (decoded.integratedLufs))
        outcome.missedByEncoder = std::abs (*plan.targetLufs - decoded.integratedLufs) > lossyTargetMissLu;

    if (! writer.commit (error))
        return outcome;

    if (trace != nullptr)
    {
        auto curves = trace->curves (outcome.preGainDb, outcome.gainDb, plan.targetLufs, input.getFileName());

        // Each point of a curve is measured at the end of its stretch of time.
        if (leveller != nullptr)
            for (size_t point = 0; point < curves.gainDb.size(); ++point)
                curves.levellingDb.push_back ((float) leveller->gainDbAt ((double) (point + 1) * curves.secondsPerPoint));

        // The limiter's deepest reduction over each point's stretch, as a gain.
        if (limiter != nullptr)
            for (size_t point = 0; point < curves.gainDb.size(); ++point)
            {
                auto deepest = 0.0;

                for (auto t = (double) point * curves.secondsPerPoint; t < (double) (point + 1) * curves.secondsPerPoint;
                     t += QuorlinHost::TruePeakLimiter::recordSeconds)
                    deepest = juce::jmax (deepest, limiter->reductionDbAt (t));

                curves.limiterDb.push_back ((float) -deepest);
            }

        if (! QuorlinHost::writeLoudnessPlot (curves, plot, error))
            return outcome;
    }

    outcome.before = before->result();
    outcome.after = lossy ? decoded : after->result();

    if (limiter != nullptr)
    {
        outcome.limited = true;
        outcome.limiterLargestDb = limiter->largestReductionDb();
        outcome.limiterTypicalDb = limiter->typicalReductionDb();
    }
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.ok = true;
    return outcome;
}
