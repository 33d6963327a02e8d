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

    /** Gives the plug-in one input and one output bus of the file's channel
        count, as a host does for a mono or a stereo track. Call before rendering. */
    bool setChannelCount (juce::AudioPluginInstance& plugin, int numChannels);

    /** Runs the input through the plug-in offline, in blocks of the given size
        with a shorter last block, and returns as many samples as went in. Prepares
        the plug-in first and releases it afterwards. The progress callback gets
        the fraction done, from 0 to 1. */
    juce::AudioBuffer<float> renderOffline (juce::AudioPluginInstance& plugin,
                                            const juce::AudioBuffer<float>& input,
                                            const RenderSettings& settings,
                                            const std::function<void (double)>& progress = {});
}
