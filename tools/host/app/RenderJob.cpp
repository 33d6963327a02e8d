/*
 * Renders one file according to a plan, streaming it in blocks rather than loading it whole. The
 * same reader is run through up to three times: to measure the input for an automatic pre-gain, to
 * measure the plug-in's output for a loudness target, and to write the result. Each pass rewinds
 * the reader, and the plug-in is restarted between the two passes that use it. framesRead is
 * shared with the caller and grows in each pass, so it can reach three times the file's length.
 */
#include "RenderJob.h"

#include "InputStaging.h"
#include "hosting/AudioFiles.h"
#include "hosting/HostedPlugin.h"
#include "hosting/LoudnessPlot.h"
#include "hosting/LoudnessTrace.h"
#include "hosting/OfflineRenderer.h"
#include "hosting/PluginParameters.h"
#include "plugin/QuorlinParameters.h"

#include <cmath>

namespace
{
    // The true peak is measured before the output is rounded to its bit depth;
    // this much headroom keeps the written file at or below the ceiling too.
    constexpr auto ceilingMarginDb = 0.01;

    // Decibels to an amplitude factor, 10^(dB/20): 0 gives 1, -20 gives 0.1 and 6 gives about
    // 1.995.
    float gainFactor (double decibels)
    {
        return (float) std::pow (10.0, decibels * 0.05);
    }

    // An input depth outside the list, such as 20, falls back to 24 bits.
    int outputBits (int inputBits, bool asFloat)
    {
        if (asFloat)
            return 32;

        for (const auto bits : { 8, 16, 24, 32 })
            if (inputBits == bits)
                return bits;

        return 24;
    }

    // getValue is on the host's 0 to 1 scale, so plainValueAt converts it to the parameter's own
    // units. An unknown ID yields 0.0 rather than an error.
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
        // Failure is signalled by a null instance with the reason in error, so the caller must
        // test instance before using the object.
        PreparedPlugin (const RenderPlan& plan, int numChannels, const QuorlinHost::RenderSettings& s, juce::String& error)
            : settings (s)
        {
            // The lambda captures by reference and the caller reads instance straight afterwards,
            // so this relies on callOnMessageThread returning only once the lambda has run.
            QuorlinHost::callOnMessageThread ([&]
            {
                // hosted is local to the lambda, so an early return also destroys a
                // half-configured plug-in on the message thread.
                auto hosted = QuorlinHost::loadPlugin (plan.bundle, settings.sampleRate, settings.blockSize, error);

                if (hosted.instance == nullptr)
                    return;

                if (! QuorlinHost::setChannelCount (*hosted.instance, numChannels))
                {
                    error = "the plug-in refused a " + juce::String (numChannels == 1 ? "mono" : "stereo") + " layout";
                    return;
                }

                if (! plan.configure (*hosted.instance, error))
                    return;

                // Read after configure, so these are the values the plan has set; the automatic
                // pre-gain is worked out from them.
                sensitivity = plainValueOf (*hosted.instance, QuorlinParameterIDs::sensitivity);
                inputGainDb = plainValueOf (*hosted.instance, QuorlinParameterIDs::inputGain);
                QuorlinHost::prepareOffline (*hosted.instance, settings);
                // Moved last, so a non-null instance means that every step above has passed.
                instance = std::move (hosted.instance);
            });
        }

        ~PreparedPlugin()
        {
            QuorlinHost::callOnMessageThread ([this]
            {
                if (instance != nullptr)
                    instance->releaseResources();

                // Reset explicitly inside the lambda; left to the member's own destructor, the
                // plug-in would be destroyed on the calling thread.
                instance.reset();
            });
        }

        /** Back to the state of a fresh prepare, for another pass. */
        void restart()
        {
            QuorlinHost::callOnMessageThread ([this]
            {
                instance->releaseResources();
                QuorlinHost::prepareOffline (*instance, settings);
            });
        }

        const QuorlinHost::RenderSettings settings;
        std::unique_ptr<juce::AudioPluginInstance> instance;
        double sensitivity = 0.0, inputGainDb = 0.0;
    };

    /** One pass over the input through the plug-in: what comes in is measured
        as read (before any pre-gain), what goes out after the gain that follows
        the plug-in; the writer, when given, gets the output. */
    struct Pass
    {
        // Pass is filled by position in braces, so changing the field order changes what the
        // callers pass. It borrows everything it points to, and a null pointer switches that part
        // off.
        QuorlinHost::AudioFileReader& reader;
        PreparedPlugin& plugin;
        std::atomic<juce::int64>& framesRead;
        double preGainDb = 0.0, gainDb = 0.0;
        QuorlinHost::LoudnessMeter* inputMeter = nullptr;
        QuorlinHost::LoudnessMeter* outputMeter = nullptr;
        QuorlinHost::WavFileWriter* writer = nullptr;
        QuorlinHost::LoudnessTrace* trace = nullptr;

        bool run (juce::String& error)
        {
            reader.rewind();
            const auto preGain = gainFactor (preGainDb), gain = gainFactor (gainDb);

            const QuorlinHost::BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames)
            {
                if (! reader.read (block, numFrames, error))
                    return false;

                if (inputMeter != nullptr)
                    inputMeter->add (block, 0, numFrames);

                // The trace is fed before the pre-gain here and before the output gain in the
                // sink; both gains are handed to curves() at the end instead.
                if (trace != nullptr)
                    trace->addInput (block.getArrayOfReadPointers(), numFrames);

                if (preGainDb != 0.0)
                    block.applyGain (0, numFrames, preGain);

                framesRead += numFrames;
                return true;
            };

            const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames)
            {
                if (trace != nullptr)
                {
                    // For mono the last channel is also the first, so both pointers show the same
                    // samples.
                    const float* channels[] { block.getReadPointer (0, start),
                                              block.getReadPointer (block.getNumChannels() - 1, start) };
                    trace->addOutput (channels, numFrames);
                }

                // From here on the block carries the final gain, so the meter and the writer get
                // the same signal.
                if (gainDb != 0.0)
                    block.applyGain (start, numFrames, gain);

                if (outputMeter != nullptr)
                    outputMeter->add (block, start, numFrames);

                // With no writer the sink reports success, which lets a measuring pass run to the
                // end.
                return writer == nullptr || writer->write (block, start, numFrames, error);
            };

            return QuorlinHost::streamOffline (*plugin.instance, reader.getNumChannels(), reader.getLength(),
                                               plugin.settings, source, sink);
        }
    };

    /** The measuring pass for an automatic pre-gain: the input alone. */
    bool measureInput (QuorlinHost::AudioFileReader& reader, std::atomic<juce::int64>& framesRead,
                       QuorlinHost::Loudness& loudness, juce::String& error)
    {
        QuorlinHost::LoudnessMeter meter (reader.getNumChannels(), reader.getSampleRate());
        juce::AudioBuffer<float> block (reader.getNumChannels(), 4096);
        reader.rewind();

        for (juce::int64 pos = 0; pos < reader.getLength(); pos += block.getNumSamples())
        {
            // The last block may be short: 10000 frames are read as 4096, 4096 and 1808.
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), reader.getLength() - pos);

            if (! reader.read (block, numFrames, error))
                return false;

            meter.add (block, 0, numFrames);
            framesRead += numFrames;
        }

        loudness = meter.result();
        return true;
    }
}

// ok is set only after every step has succeeded; the early returns follow steps that were given
// error to fill in.
FileOutcome renderFile (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                        const juce::File& plot, std::atomic<juce::int64>& framesRead)
{
    FileOutcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    QuorlinHost::AudioFileReader reader;
    auto& error = outcome.error;

    if (! reader.open (input, error))
        return outcome;

    const auto channels = reader.getNumChannels();

    if (channels != 1 && channels != 2)
    {
        error = input.getFullPathName() + " has " + juce::String (channels) + " channels; only mono and stereo files can be rendered";
        return outcome;
    }

    PreparedPlugin plugin (plan, channels, { reader.getSampleRate(), plan.blockSize, plan.keepLatency }, error);

    if (plugin.instance == nullptr)
        return outcome;

    outcome.preGainDb = plan.preGainDb;

    if (plan.autoPreGain)
    {
        QuorlinHost::Loudness unstaged;

        if (! measureInput (reader, framesRead, unstaged, error))
            return outcome;

        // Replaces the plan's fixed pre-gain. The plug-in took no part in that measurement, so it
        // needs no restart yet.
        outcome.preGainDb = automaticPreGainDb (unstaged, plugin.sensitivity, plugin.inputGainDb, channels);
    }

    if (plan.targetLufs.has_value())
    {
        QuorlinHost::LoudnessMeter levelled (channels, reader.getSampleRate());
        // Uses the final pre-gain but no output gain and no writer, so the meter hears the
        // plug-in's own level.
        Pass measuring { reader, plugin, framesRead, outcome.preGainDb, 0.0, nullptr, &levelled, nullptr };

        if (! measuring.run (error))
            return outcome;

        const auto loudness = levelled.result();

        // A silent output has no finite loudness to aim from, so gainDb keeps its initial value.
        if (std::isfinite (loudness.integratedLufs))
        {
            outcome.gainDb = *plan.targetLufs - loudness.integratedLufs;
            const auto ceiling = plan.maxTruePeakDbtp - ceilingMarginDb;

            // A gain shifts loudness and peak by the same decibels. At -20 LUFS with a -3 dBTP
            // peak, a -14 target asks for +6, which would peak at +3. Under a -1 limit the ceiling
            // is -1.01, so the gain becomes 1.99 and the loudness ends at -18.01, short of the
            // target.
            if (std::isfinite (loudness.truePeakDbtp) && loudness.truePeakDbtp + outcome.gainDb > ceiling)
            {
                outcome.gainDb = ceiling - loudness.truePeakDbtp;
                outcome.heldByCeiling = true;
            }
        }

        // Needed even when no gain was found, because the measuring pass has already run audio
        // through the plug-in.
        plugin.restart();
    }

    QuorlinHost::LoudnessMeter before (channels, reader.getSampleRate()), after (channels, reader.getSampleRate());
    QuorlinHost::WavFileWriter writer;

    // Opened only after the measuring passes, so a failure in them leaves the output path
    // untouched.
    if (! writer.open (output, reader.getSampleRate(), channels, outputBits (reader.getBitsPerSample(), plan.asFloat), error))
        return outcome;

    std::unique_ptr<QuorlinHost::LoudnessTrace> trace;

    if (plot != juce::File())
        trace = std::make_unique<QuorlinHost::LoudnessTrace> (channels, reader.getSampleRate());

    Pass writing { reader, plugin, framesRead, outcome.preGainDb, outcome.gainDb, &before, &after, &writer, trace.get() };

    // finish is reached only if the pass succeeded, and its own failure also counts as a failed
    // render.
    if (! writing.run (error) || ! writer.finish (error))
        return outcome;

    // The audio file is already finished here, so a failed plot reports an error but leaves the
    // rendered file in place.
    if (trace != nullptr
        && ! QuorlinHost::writeLoudnessPlot (trace->curves (outcome.preGainDb, outcome.gainDb, plan.targetLufs, input.getFileName()),
                                             plot, error))
        return outcome;

    outcome.before = before.result();
    outcome.after = after.result();
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.ok = true;
    return outcome;
}
