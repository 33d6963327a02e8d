/*
 * Pushes a recording through a plug-in block by block and returns as many samples as it was given.
 * renderOffline() prepares the plug-in, runs the input through a BlockRunner and only then asks
 * for the latency. Unless the latency is to be kept, the same runner goes on with silent input, so
 * the plug-in's state carries over, and the reported latency is cut from the front.
 */
#include "OfflineRenderer.h"

#include "HostedPlugin.h"

namespace QuorlinHost
{
    namespace
    {
        // Processes numSamples of source (silence where source runs out) into
        // dest at destStart, one host block at a time.
        class BlockRunner
        {
        public:
            BlockRunner (juce::AudioPluginInstance& p, int numChannels, int blockSize)
                : plugin (p), block (numChannels, blockSize)
            {
            }

            void run (const juce::AudioBuffer<float>& source, int sourceStart,
                      juce::AudioBuffer<float>& dest, int destStart, int numSamples)
            {
                const auto channels = block.getNumChannels();
                const auto numBlock = juce::jmin (numSamples, block.getNumSamples());
                block.setSize (channels, numBlock, false, false, true);

                for (int ch = 0; ch < channels; ++ch)
                {
                    // The plug-in works in place, so the block still holds its last output and is
                    // cleared before the input goes in. For the flush, sourceStart equals the
                    // source's length, which makes available 0 and leaves the whole block silent.
                    block.clear (ch, 0, numBlock);
                    const auto available = juce::jlimit (0, numBlock, source.getNumSamples() - sourceStart);

                    if (available > 0)
                        block.copyFrom (ch, 0, source, ch, sourceStart, available);
                }

                // A plug-in may leave events of its own in the buffer, and they must not come back
                // as input with the next block.
                midi.clear();
                plugin.processBlock (block, midi);

                for (int ch = 0; ch < channels; ++ch)
                    dest.copyFrom (ch, destStart, block, ch, 0, numBlock);
            }

        private:
            // Held by reference, so the plug-in has to outlive the runner.
            juce::AudioPluginInstance& plugin;
            juce::AudioBuffer<float> block;
            juce::MidiBuffer midi;
        };
    }

    bool setChannelCount (juce::AudioPluginInstance& plugin, int numChannels)
    {
        // Other channel counts are refused before the plug-in is asked, so its layout stays as it
        // was.
        if (numChannels != 1 && numChannels != 2)
            return false;

        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return plugin.setBusesLayout (layout);
    }

    juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& plugin,
                                            const juce::AudioBuffer<float>& input,
                                            const RenderSettings& settings,
                                            const std::function<void (double)>& progress)
    {
        const auto channels = input.getNumChannels();
        const auto length = input.getNumSamples();
        // A block size of 0 would keep the loops below from ever advancing.
        const auto blockSize = juce::jmax (1, settings.blockSize);

        // Set before preparing, so the plug-in already knows it renders offline when it sets
        // itself up.
        plugin.setNonRealtime (true);
        plugin.prepareToPlay (settings.sampleRate, blockSize);

        juce::AudioBuffer<float> stream (channels, length);
        BlockRunner runner (plugin, channels, blockSize);

        // With 1200 samples and blocks of 512, the runs are 512, 512 and 176 long. An empty input
        // runs no block.
        for (int pos = 0; pos < length; pos += blockSize)
        {
            runner.run (input, pos, stream, pos, juce::jmin (blockSize, length - pos));

            if (progress)
                progress ((double) (pos + blockSize) / (double) juce::jmax (1, length));
        }

        // The latency is read once the blocks have run, since a plug-in may
        // apply a new lookahead only when processing starts; it is asked of the
        // plug-in directly rather than waiting for its notice to the host.
        deliverPluginMessages();
        const auto latency = reportedLatency (plugin);

        if (! settings.keepLatency && latency > 0)
        {
            // Keeps the samples rendered so far and zeroes the added room.
            stream.setSize (channels, length + latency, true, true);

            for (int pos = length; pos < length + latency; pos += blockSize)
                runner.run (input, length, stream, pos, juce::jmin (blockSize, length + latency - pos));

            // With a length of 48000 and a latency of 480, samples 480 to 48479 are kept and the
            // first one moves to index 0.
            juce::AudioBuffer<float> aligned (channels, length);

            for (int ch = 0; ch < channels; ++ch)
                aligned.copyFrom (ch, 0, stream, ch, latency, length);

            stream = std::move (aligned);
        }

        // Released only after the flush, which still needs the plug-in prepared.
        plugin.releaseResources();

        if (progress)
            progress (1.0);

        return stream;
    }
}
