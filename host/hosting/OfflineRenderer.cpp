#include "OfflineRenderer.h"

#include "HostedPlugin.h"

namespace QuorlinHost
{
    namespace
    {
        // Hands the plug-in's raw output on, dropping its first latency frames
        // and anything past the input's length.
        class AlignedOutput
        {
        public:
            AlignedOutput (juce::int64 numFrames, const BlockSink& s)
                : length (numFrames), sink (s)
            {
            }

            void setLatency (int latency) { toSkip = latency; }

            bool take (juce::AudioBuffer<float>& block, int numFrames)
            {
                const auto skipped = (int) juce::jmin ((juce::int64) numFrames, toSkip);
                toSkip -= skipped;
                const auto count = (int) juce::jmin ((juce::int64) (numFrames - skipped), length - delivered);

                if (count <= 0)
                    return true;

                delivered += count;
                return sink (block, skipped, count);
            }

        private:
            const juce::int64 length;
            const BlockSink& sink;
            juce::int64 toSkip = 0, delivered = 0;
        };
    }

    bool setChannelCount (juce::AudioPluginInstance& plugin, int numChannels)
    {
        if (numChannels != 1 && numChannels != 2)
            return false;

        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return plugin.setBusesLayout (layout);
    }

    void prepareOffline (juce::AudioPluginInstance& plugin, const RenderSettings& settings)
    {
        plugin.setNonRealtime (true);
        plugin.prepareToPlay (settings.sampleRate, juce::jmax (1, settings.blockSize));
    }

    bool streamOffline (juce::AudioPluginInstance& plugin, int numChannels, juce::int64 length,
                        const RenderSettings& settings, const BlockSource& source, const BlockSink& sink,
                        const std::function<void (juce::int64)>& progress)
    {
        const auto blockSize = juce::jmax (1, settings.blockSize);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;
        AlignedOutput output (length, sink);
        auto latency = 0;

        const auto process = [&] (int numFrames) {
            block.setSize (numChannels, numFrames, false, false, true);
            midi.clear();
            plugin.processBlock (block, midi);
        };

        for (juce::int64 pos = 0; pos < length; pos += blockSize)
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) blockSize, length - pos);
            block.setSize (numChannels, numFrames, false, false, true);
            block.clear();

            if (! source (block, numFrames))
                return false;

            process (numFrames);

            // The latency is read once processing has started, since a plug-in
            // may apply a new lookahead only then; it is asked of the plug-in
            // directly rather than waiting for its notice to the host.
            if (pos == 0 && ! settings.keepLatency)
            {
                latency = reportedLatency (plugin);
                output.setLatency (latency);
            }

            if (! output.take (block, numFrames))
                return false;

            if (progress)
                progress (pos + numFrames);
        }

        // The tail: as many frames of silence as the latency, in whole blocks
        // but the last, so the input's last frames come out of the lookahead.
        for (auto flushed = 0; flushed < latency; flushed += blockSize)
        {
            const auto numFrames = juce::jmin (blockSize, latency - flushed);
            block.setSize (numChannels, numFrames, false, false, true);
            block.clear();
            process (numFrames);

            if (! output.take (block, numFrames))
                return false;
        }

        return true;
    }

    juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& plugin,
                                            const juce::AudioBuffer<float>& input,
                                            const RenderSettings& settings,
                                            const std::function<void (double)>& progress)
    {
        const auto channels = input.getNumChannels();
        const auto length = input.getNumSamples();
        juce::AudioBuffer<float> output (channels, length);
        output.clear();
        auto readPos = 0, writePos = 0;

        const BlockSource source = [&] (juce::AudioBuffer<float>& block, int numFrames) {
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, readPos, numFrames);

            readPos += numFrames;
            return true;
        };

        const BlockSink sink = [&] (juce::AudioBuffer<float>& block, int start, int numFrames) {
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, writePos, block, ch, start, numFrames);

            writePos += numFrames;
            return true;
        };

        prepareOffline (plugin, settings);
        streamOffline (plugin, channels, length, settings, source, sink, [&] (juce::int64 done) {
            if (progress)
                progress ((double) done / (double) juce::jmax (1, length));
        });
        deliverPluginMessages();
        plugin.releaseResources();

        if (progress)
            progress (1.0);

        return output;
    }
}
