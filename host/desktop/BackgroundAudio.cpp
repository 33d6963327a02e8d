/*
 * Feeds a looping signal to a plug-in from a thread that the constructor starts and the destructor
 * stops. The loop in run paces itself against a millisecond clock and counts the finished blocks
 * in an atomic, which other threads can read while it runs.
 */
#include "BackgroundAudio.h"

#include "hosting/OfflineRenderer.h"
#include "signals/SpeechLikeSignal.h"

namespace QuorlinHost
{
    BackgroundAudio::BackgroundAudio (juce::AudioPluginInstance& p, double rate, int block)
        : juce::Thread ("Quorlin host audio"),
          plugin (p),
          sampleRate (rate),
          blockSize (block),
          recording (makeSpeechLike (rate, 2, { -14.0f, -36.0f, -22.0f }, 1.0, 5))
    {
        setChannelCount (plugin, 2);
        plugin.prepareToPlay (sampleRate, blockSize);
        startThread();
    }

    BackgroundAudio::~BackgroundAudio()
    {
        // The thread has to be out of processBlock before the plug-in's resources go.
        stopThread (2000);
        plugin.releaseResources();
    }

    void BackgroundAudio::run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto blockMs = 1000.0 * blockSize / sampleRate;
        auto next = juce::Time::getMillisecondCounterHiRes();
        auto position = 0;

        while (! threadShouldExit())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, recording.getSample (ch, (position + i) % recording.getNumSamples()));

            position = (position + blockSize) % recording.getNumSamples();
            midi.clear();
            plugin.processBlock (block, midi);
            processed.fetch_add (1);

            next += blockMs;
            const auto ahead = next - juce::Time::getMillisecondCounterHiRes();

            // A block of 512 at 48 kHz lasts about 10.67 ms; the wait drops the fraction, but next
            // keeps it, so the error does not add up. When late, the schedule restarts from now
            // instead of rushing blocks to catch up.
            if (ahead > 0.0)
                wait ((int) ahead);
            else
                next = juce::Time::getMillisecondCounterHiRes();
        }
    }
}
