#include "RenderPass.h"

#include "BlockQueue.h"
#include "ConstantGain.h"
#include "VoiceLevellingStage.h"

#include <memory>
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

        for (int ch = 0; meter != nullptr && ch < taps.channels; ++ch)
            taps.add ([meter, ch, &gain] (juce::AudioBuffer<float>& block, int numFrames) {
                gain.apply (block, numFrames);
                addChannel (*meter->truePeaks[(size_t) ch], block, ch, numFrames);
                return true;
            });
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

    if (writer != nullptr)
        asOutput.add ([this, &tapGain, &writeError] (juce::AudioBuffer<float>& block, int numFrames) {
            tapGain.apply (block, numFrames);
            return writer->write (block, 0, numFrames, writeError);
        });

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

    // The limiter's output lags its input: its first frames are dropped,
    // and its last come out of flush() after the plug-in's.
    auto toSkip = (juce::int64) (limited ? limiter->getLatency() : 0);

    const auto pushLimited = [&] (const juce::AudioBuffer<float>& block, int start, int numFrames) {
        const auto skip = (int) juce::jmin ((juce::int64) numFrames, toSkip);
        toSkip -= skip;
        return skip == numFrames || asOutput.push (block, start + skip, numFrames - skip);
    };

    const auto factor = gainFactor (gainDb);

    const QuorlinHost::BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
        if (! limited)
            return asOutput.push (block, start, numFrames);

        if (! asPlugin.push (block, start, numFrames))
            return false;

        if (gainDb != 0.0)
            block.applyGain (start, numFrames, factor);

        limiter->process (block, start, numFrames);
        return pushLimited (block, start, numFrames);
    };

    auto ok = QuorlinHost::streamOffline (*plugin.instance, channels, reader.getLength(), plugin.settings, source, sink);

    if (ok && limited)
    {
        juce::AudioBuffer<float> tail (channels, 0);
        limiter->flush (tail);
        ok = pushLimited (tail, 0, tail.getNumSamples());
    }

    ok = asOutput.finish (asPlugin.finish (asRead.finish (ok)));

    if (writeError.isNotEmpty())
        error = writeError;

    return ok;
}
