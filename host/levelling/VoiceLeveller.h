#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** Evens out the long-term loudness of talkers and passages before the plug-in, in two passes over a file.

        The measuring pass keeps two figures per frame of 50 ms: the K-weighted
        energy (as loudness meters weigh it) and the sample peak. plan() then
        finds the room's noise floor, tells speech from pauses by the level
        above it (short gaps and phrase ends count as speech), estimates each
        passage's speech level over a few seconds of its speech frames alone,
        and draws a gain curve that brings speech toward the level of the loud
        speech in the file: a talker within deadBandDb of it is left as it is,
        one further away is brought to within deadBandDb. The gain moves at
        most maxSlewDbPerSecond (a ramp with rounded corners), moves while
        someone talks, and has fallen back to 0 dB (or a little below, next to
        lifted speech) by the time a pause starts, so the room noise between
        phrases is not lifted; it never lifts
        a sample peak above peakCeilingDbfs, and lifts by at most maxBoostDb.
        The rendering pass applies the curve, interpolated per sample.

        Memory is a few bytes per 50 ms, whatever the length; the audio is never held.
    */
    class VoiceLeveller
    {
    public:
        static constexpr double frameSeconds = 0.05;
        static constexpr double maxSlewDbPerSecond = 20.0;
        static constexpr double maxBoostDb = 30.0;
        static constexpr double maxCutDb = 12.0;
        static constexpr double deadBandDb = 2.0;
        static constexpr double peakCeilingDbfs = -1.0;

        VoiceLeveller (int numChannels, double sampleRate);
        ~VoiceLeveller();

        /** The measuring pass: the file as read, before any pre-gain, in order from its first frame. */
        void measure (const juce::AudioBuffer<float>& block, int numFrames);

        /** Draws the gain curve from what was measured, for a file played with
            a constant preGainDb before this stage. Call once the whole file is measured. */
        void plan (double preGainDb);

        /** Applies the curve to numFrames of the block, the file's frames from position on. */
        void apply (juce::AudioBuffer<float>& block, juce::int64 position, int numFrames) const;

        /** The gain in dB at a moment of the file; 0 before plan(). */
        double gainDbAt (double seconds) const;

        /** The lowest and the highest gain of the curve (0 dB for an empty file). */
        juce::Range<double> gainRangeDb() const;

    private:
        class KWeighting;

        double gainFactorAt (juce::int64 frame) const;
        void finishFrame();

        const int numChannels;
        const double sampleRate;
        const int frameLength;
        std::vector<KWeighting> filters;
        std::vector<float> frameEnergies, framePeaks; // K-weighted mean square (all channels summed) and peak, per frame
        std::vector<float> gainsDb, gainFactors; // the curve, one point at the middle of each frame
        std::vector<double> energiesInFrame; // per channel, so the sums do not depend on the blocks
        float peakInFrame = 0.0f;
        int framesInFrame = 0;

        JUCE_DECLARE_NON_COPYABLE (VoiceLeveller)
    };
}
