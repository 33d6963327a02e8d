#pragma once

#include "render/RenderJob.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace QuorlinHost
{
    /** One speech track's channel strip before the mix: a constant gain that
        brings its talker toward the common speech level, the voice levelling
        (planned on the track with its spill closed, so it levels its own
        talker, not the others' voices in it), then the plug-in with the
        render's settings. As render --level-voices does for one file: the
        levelling curve is fitted to the plug-in's answer where it lifts a
        phrase. The track is mono; it is replaced by the strip's output. */
    struct SpeechStrip
    {
        double preGainDb = 0.0;
        juce::Range<double> levellingDb;

        bool run (const RenderPlan& plan, juce::AudioBuffer<float>& track, double sampleRate, const std::vector<float>& closedDb,
                  std::atomic<juce::int64>& framesDone, juce::String& error);
    };

    /** The K-weighted loudness (LUFS of one channel) of the frames of 10 ms where the talker is active; minus infinity for none. */
    double activeSpeechLufs (const juce::AudioBuffer<float>& track, double sampleRate, const std::vector<bool>& active);
}
