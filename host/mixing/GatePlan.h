#pragma once

#include "TalkActivity.h"

#include <vector>

namespace QuorlinHost
{
    /** What the mix does with who talks when: the gain of each speech track
        and of the music, one point in dB per 10 ms frame of the mix.

        A track opens lookaheadSeconds before its talker's first active frame,
        its fade up over by then, so no syllable's start is cut; it stays open
        through its talker's phrase and hangoverSeconds after, then closes by
        closedDb over closeFadeSeconds. While nobody talks the last talker's
        microphone stays open, so the room goes on as one microphone's, not
        as the sum of all of them (nor as digital silence).

        The music is ducked by duckDb wherever anyone talks, pauses under
        duckBridgeSeconds included (so it does not pump between phrases). Its
        fades move at most duckStepDb per 100 ms and last at least
        duckFadeSeconds; the fade down ends as the speech starts.
    */
    struct GatePlan
    {
        static constexpr double lookaheadSeconds = 0.05;
        static constexpr double openFadeSeconds = 0.02;
        static constexpr double hangoverSeconds = 0.3;
        static constexpr double closeFadeSeconds = 0.15;
        static constexpr double duckBridgeSeconds = 1.5;
        static constexpr double duckFadeSeconds = 0.5;
        static constexpr double duckStepDb = 2.0;

        std::vector<std::vector<float>> trackDb; // [track][frame]
        std::vector<float> musicDb;
        std::vector<std::vector<bool>> open; // [track][frame], the frames each track is fully open

        static GatePlan make (const TalkActivity& activity, int numFrames, double closedDb, double duckDb);
    };

    /** Multiplies the samples, the mix's from firstSample on, by a curve of
        one dB point per frame (frames of frameSeconds of the mix, each point
        at its frame's middle), the factor moving in straight lines between the points. */
    void applyFrameCurve (float* samples, int numSamples, const std::vector<float>& curveDb, double sampleRate,
                          double frameSeconds, juce::int64 firstSample = 0);
}
