#pragma once

#include "SpoolFile.h"
#include "TrackReading.h"
#include "levelling/FrameLoudness.h"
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
        phrase. The track is mono and read block by block, once per pass; the
        strip's output goes into a spool file, its loudness frame by frame
        into outputFrames. */
    struct SpeechStrip
    {
        double preGainDb = 0.0;
        juce::Range<double> levellingDb;

        bool run (const RenderPlan& plan, PlacedTrackReader& track, juce::int64 length, double sampleRate,
                  const std::vector<float>& closedDb, SpoolFile& out, std::vector<float>& outputFrames,
                  std::atomic<juce::int64>& framesDone, juce::String& error);
    };

    /** The meter of a speech track's loudness per 10 ms frame, for activeSpeechLufs(). */
    FrameLoudness speechFrameMeter (double sampleRate);

    /** The K-weighted loudness (LUFS of one channel) of the frames of 10 ms where the talker is active; minus infinity for none. */
    double activeSpeechLufs (const std::vector<float>& frameEnergies, const std::vector<bool>& active);
}
