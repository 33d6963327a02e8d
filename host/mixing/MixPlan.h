#pragma once

#include "loudness/Loudness.h"
#include "render/RenderJob.h"

#include <atomic>
#include <vector>

namespace QuorlinHost
{
    /** Everything one mix is asked to do. */
    struct MixPlan
    {
        struct Input
        {
            juce::File file;
            double offsetSeconds = 0.0;
        };

        std::vector<Input> speech, music; // a music input's offset is where it starts
        double sampleRate = 0.0; // 0: the first speech track's

        /** How far a track comes down while its talker is silent, in dB. */
        double spillDb = 30.0;

        /** How far the music comes down under speech, in dB. */
        double duckDb = 12.0;

        /** The music's loudness where it plays alone, in LU relative to the speech. */
        double musicLevelLu = -2.0;

        /** The plug-in, its settings, the block size, the target, the ceiling and the bit rate, as render takes them. */
        RenderPlan render;

        juce::File output, stemsFolder, plot;
        int jobs = 1;
    };

    /** What one speech or music track did in the mix. */
    struct TrackOutcome
    {
        juce::File input, stem;
        bool music = false;
        double seconds = 0.0, offsetSeconds = 0.0;
        double speechLufs = 0.0; // a speech track's talker as recorded; music: its loudness as placed
        double gainDb = 0.0; // a speech track's gain toward the common level (before and after the plug-in); music: its level
        double activeShare = 0.0; // of the mix's length, the share a speech track's talker is active
        juce::Range<double> levellingDb;
    };

    struct MixOutcome
    {
        bool ok = false;
        juce::String error;
        juce::StringArray notes;
        std::vector<TrackOutcome> tracks;
        double seconds = 0.0, sampleRate = 0.0;
        Loudness after;
        double gainDb = 0.0;

        /** Whether the target gain stopped at a bound short of the target, as in render: its own
            (maxTargetGainDb) or what would leave the limiter more to take than it may (maxLimiterTakeDb). */
        bool heldByGainBound = false, heldByLimiterBound = false;
        bool limited = false;
        double limiterLargestDb = 0.0, limiterTypicalDb = 0.0;
        int encodings = 0;
        double encodedKbps = 0.0;
    };

    /** Reads every track, judges who talks when, levels and gates each, ducks
        the music under the speech, and writes the mix (and the stems and the
        picture when asked). Reports its progress from 0 to 1 into progress.
        Runs on any thread but the message thread, which must deliver messages meanwhile. */
    MixOutcome mixEpisode (const MixPlan& plan, std::atomic<double>& progress);
}
