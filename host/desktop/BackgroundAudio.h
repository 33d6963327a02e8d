#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** Plays a looped speech-like recording through the plug-in on a thread of
        its own, block by block at the pace of real time, the way a host's audio
        thread runs while the user looks at the editor. The plug-in is prepared
        on the calling thread before the audio starts and released after it stops. */
    class BackgroundAudio : private juce::Thread
    {
    public:
        BackgroundAudio (juce::AudioPluginInstance& plugin, double sampleRate = 48000.0, int blockSize = 512);
        ~BackgroundAudio() override;

        int blocksProcessed() const noexcept { return processed.load(); }

    private:
        void run() override;

        juce::AudioPluginInstance& plugin;
        const double sampleRate;
        const int blockSize;
        juce::AudioBuffer<float> recording;
        std::atomic<int> processed { 0 };
    };
}
