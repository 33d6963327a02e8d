#include "RenderPass.h"

#include "BlockQueue.h"
#include "ConstantGain.h"
#include "VoiceLevellingStage.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace
{
    /** The stages that take copies of the stream: meters, trace and writer. */
    class Taps
    {
    public:
        Taps (int numChannels, int blockSize, bool threaded) : channels (numChannels), maxBlock (blockSize), ownThreads (threaded) {}

        void add (BlockQueue::Consumer consumer)
        {
            queues.push_back (std::make_unique<BlockQueue> (channels, maxBlock, ownThreads, std::move (consumer)));
        }

        bool push (const juce::AudioBuffer<float>& block, int start, int numFrames)
        {
            for (auto& queue : queues)
                if (! queue->push (block, start, numFrames))
                    return false;

            return true;
        }

        /** Waits for every tap, even after one has failed. */
        bool finish (bool ok)
        {
            for (auto& queue : queues)
                ok = queue->finish() && ok;

            return ok;
        }

        bool isEmpty() const noexcept { return queues.empty(); }

        const int channels;

    private:
        const int maxBlock;
        const bool ownThreads;
        std::vector<std::unique_ptr<BlockQueue>> queues;
    };

    using TraceFeed = void (QuorlinHost::LoudnessTrace::*) (const float* const*, int);

    /** The meters stage on a stream: its loudness, together with what the
        trace takes of it, on one tap, and each channel's true peak on one of
        its own. The trace takes the stream before the gain, the meters after. */
    void addMeters (Taps& taps, SplitMeter* meter, QuorlinHost::LoudnessTrace* trace, TraceFeed feed, const ConstantGain& gain)
    {
        if (meter != nullptr || trace != nullptr)
            taps.add ([meter, trace, feed, &gain] (juce::AudioBuffer<float>& block, int numFrames) {
                if (trace != nullptr)
                    (trace->*feed) (block.getArrayOfReadPointers(), numFrames);

                gain.apply (block, numFrames);

                if (meter != nullptr)
                    meter->loudness.add (block, 0, numFrames);

                return true;
            });

        for (int ch = 0; meter != nullptr && ch < (int) meter->truePeaks.size(); ++ch)
            taps.add ([meter, ch, &gain] (juce::AudioBuffer<float>& block, int numFrames) {
                gain.apply (block, numFrames);
                addChannel (*meter->truePeaks[(size_t) ch], block, ch, numFrames);
                return true;
            });
    }
    /** The writer, on a tap of its own: the tap's gain on its copy, then the file. */
    void addWriter (Taps& taps, QuorlinHost::AudioFileWriter& writer, const ConstantGain& gain, juce::String& writeError)
    {
        taps.add ([&writer, &gain, &writeError] (juce::AudioBuffer<float>& block, int numFrames) {
            gain.apply (block, numFrames);
            return writer.write (block, 0, numFrames, writeError);
        });
    }

    /** The target gain and the limiter, once, on the plug-in's output, which
        the plug-in's taps take before them and the output's taps after. The
        limiter's output lags its input: its first frames are dropped, and its
        last come out of flush() after the plug-in's. */
    class LimitedOutput
    {
    public:
        LimitedOutput (QuorlinHost::TruePeakLimiter& limiterIn, double gainDbIn, Taps& asPluginIn, Taps& asOutputIn)
            : limiter (limiterIn),
              gainDb (gainDbIn),
              factor (gainFactor (gainDbIn)),
              asPlugin (asPluginIn),
              asOutput (asOutputIn),
              toSkip ((juce::int64) limiterIn.getLatency())
        {
        }

        bool push (juce::AudioBuffer<float>& block, int start, int numFrames)
        {
            if (! asPlugin.push (block, start, numFrames))
                return false;

            if (gainDb != 0.0)
                block.applyGain (start, numFrames, factor);

            limiter.process (block, start, numFrames);
            return pushLimited (block, start, numFrames);
        }

        bool flush (int numChannels)
        {
            juce::AudioBuffer<float> tail (numChannels, 0);
            limiter.flush (tail);
            return pushLimited (tail, 0, tail.getNumSamples());
        }

    private:
        bool pushLimited (const juce::AudioBuffer<float>& block, int start, int numFrames)
        {
            const auto skip = (int) juce::jmin ((juce::int64) numFrames, toSkip);
            toSkip -= skip;
            return skip == numFrames || asOutput.push (block, start + skip, numFrames - skip);
        }

        QuorlinHost::TruePeakLimiter& limiter;
        const double gainDb;
        const float factor;
        Taps &asPlugin, &asOutput;
        juce::int64 toSkip;
    };

    using StagedInput = std::function<void (juce::AudioBuffer<float>& block, int numFrames)>;

    /** The plug-in's output as kept, block by block, into the sink; beside it
        the input as read, when a tap measures or traces it or the stages
        before the plug-in are traced (staged, when given). */
    bool replayKept (KeptPluginOutput& kept, QuorlinHost::AudioFileReader& reader, Taps& asRead, const StagedInput& staged,
                     int channels, int blockSize, std::atomic<juce::int64>& framesRead, const QuorlinHost::BlockSink& sink,
                     juce::String& error)
    {
        juce::AudioBuffer<float> input (channels, blockSize), output (channels, blockSize);
        const auto readsInput = ! asRead.isEmpty() || staged != nullptr;
        const auto inputLength = reader.getLength();
        const auto outputLength = kept.getLength();

        if (! kept.rewind())
        {
            error = "the plug-in's output, kept from the pass before, could not be read back";
            return false;
        }

        for (juce::int64 pos = 0; pos < juce::jmax (inputLength, outputLength); pos += blockSize)
        {
            if (readsInput && pos < inputLength)
            {
                const auto numFrames = (int) juce::jmin ((juce::int64) blockSize, inputLength - pos);

                if (! reader.read (input, numFrames, error) || ! asRead.push (input, 0, numFrames))
                    return false;

                if (staged != nullptr)
                    staged (input, numFrames);
            }

            if (pos < outputLength)
            {
                const auto numFrames = (int) juce::jmin ((juce::int64) blockSize, outputLength - pos);

                if (! kept.read (output, numFrames))
                {
                    error = "the plug-in's output, kept from the pass before, could not be read back";
                    return false;
                }

                if (! sink (output, 0, numFrames))
                    return false;
            }

            framesRead += juce::jmin ((juce::int64) blockSize, inputLength - pos);
        }

        return true;
    }
}

bool RenderPass::run (juce::String& error)
{
    reader.rewind();
    const auto channels = reader.getNumChannels();
    const auto blockSize = plugin.settings.blockSize;
    const ConstantGain noGain (0.0), preGain (preGainDb), targetGain (gainDb);
    VoiceLevellingStage levelling (leveller, trace);
    juce::String writeError;

    // With the limiter, the target gain and the limiter act once, in the
    // sink, and the taps after them take the output as it is.
    const auto limited = limiter != nullptr;
    const auto& tapGain = limited ? noGain : targetGain;
    Taps asRead (channels, blockSize, threaded), asPlugin (channels, blockSize, threaded), asOutput (channels, blockSize, threaded);
    addMeters (asRead, inputMeter, trace, &QuorlinHost::LoudnessTrace::addInput, noGain);
    addMeters (limited ? asPlugin : asOutput, nullptr, trace, &QuorlinHost::LoudnessTrace::addOutput, noGain);
    addMeters (asOutput, outputMeter, nullptr, &QuorlinHost::LoudnessTrace::addOutput, tapGain);

    if (pluginFrames != nullptr)
        (limited ? asPlugin : asOutput).add ([frames = pluginFrames] (juce::AudioBuffer<float>& block, int numFrames) {
            frames->add (block, 0, numFrames);
            return true;
        });

    if (keep != nullptr)
        (limited ? asPlugin : asOutput).add ([kept = keep] (juce::AudioBuffer<float>& block, int numFrames) {
            kept->append (block, numFrames); // a file that cannot be written is not read back
            return true;
        });

    if (writer != nullptr)
        addWriter (asOutput, *writer, tapGain, writeError);

    // Read, pre-gain and voice levelling feed the plug-in; what it gives goes to
    // the taps on its output: the target gain on each one's copy, then the
    // meters and the writer.
    const QuorlinHost::BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames) {
        if (! reader.read (block, numFrames, error) || ! asRead.push (block, 0, numFrames))
            return false;

        preGain.apply (block, numFrames);
        levelling.apply (block, numFrames);
        framesRead += numFrames;
        return true;
    };

    std::optional<LimitedOutput> limitedOutput;

    if (limited)
        limitedOutput.emplace (*limiter, gainDb, asPlugin, asOutput);

    const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
        return limitedOutput ? limitedOutput->push (block, start, numFrames) : asOutput.push (block, start, numFrames);
    };

    // Read back, the plug-in's output needs the stages before it only for the trace.
    StagedInput staged;

    if (replay != nullptr && trace != nullptr && leveller != nullptr)
        staged = [&] (juce::AudioBuffer<float>& block, int numFrames) {
            preGain.apply (block, numFrames);
            levelling.apply (block, numFrames);
        };

    auto ok = replay != nullptr ? replayKept (*replay, reader, asRead, staged, channels, blockSize, framesRead, sink, error)
                                : QuorlinHost::streamOffline (*plugin.instance, channels, reader.getLength(), plugin.settings, source, sink);

    if (ok && limitedOutput)
        ok = limitedOutput->flush (channels);

    ok = asOutput.finish (asPlugin.finish (asRead.finish (ok)));

    if (writeError.isNotEmpty())
        error = writeError;

    return ok;
}
