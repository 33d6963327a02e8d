#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace QuorlinHost
{
    struct RenderSettings
    {
        double sampleRate = 48000.0;
        int blockSize = 512;

        /** Keep the plug-in's latency at the start instead of trimming it and flushing the tail. */
        bool keepLatency = false;
    };

    /** Fills the first numFrames of every channel of the block with the next
        input frames; false when the input cannot be read. */
    using BlockSource = std::function<bool (juce::AudioBuffer<float>& block, int numFrames)>;

    /** Takes numFrames of output from the block, starting at frame start; false
        stops the render. The block is the renderer's own, free to change in place. */
    using BlockSink = std::function<bool (juce::AudioBuffer<float>& block, int start, int numFrames)>;

    /** Gives the plug-in one input and one output bus of the file's channel
        count, as a host does for a mono or a stereo track. Call before rendering. */
    bool setChannelCount (juce::AudioPluginInstance& plugin, int numChannels);

    /** Prepares the plug-in for offline processing. The VST3 hosting wants this,
        as releaseResources(), on the message thread. */
    void prepareOffline (juce::AudioPluginInstance& plugin, const RenderSettings& settings);

    /** Streams length frames from the source through a prepared plug-in into the
        sink, in blocks of the given size with a shorter last block. Unless the
        latency is kept, the first latency frames of the plug-in's output are
        dropped and as many frames of silence are processed after the input, so
        exactly length frames reach the sink, lined up with the input. Calls
        nothing on the plug-in but processBlock() and, on the same thread right
        after the first block, its latency, so it may run on a worker thread.
        The progress callback gets the number of input frames done. */
    bool streamOffline (juce::AudioPluginInstance& plugin, int numChannels, juce::int64 length,
                        const RenderSettings& settings, const BlockSource& source, const BlockSink& sink,
                        const std::function<void (juce::int64)>& progress = {});

    /** Runs a whole buffer through the plug-in offline and returns as many samples
        as went in. Prepares the plug-in first and releases it afterwards. The
        progress callback gets the fraction done, from 0 to 1. */
    juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& plugin,
                                            const juce::AudioBuffer<float>& input,
                                            const RenderSettings& settings,
                                            const std::function<void (double)>& progress = {});
}
