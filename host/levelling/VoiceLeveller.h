#pragma once

#include "FrameLoudness.h"
#include "SettlingCorrection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace QuorlinHost
{
    class Voicing;

    /** Evens out the loudness of talkers before the plug-in, in two passes over a file.

        The measuring pass keeps three figures per frame of 10 ms: the
        K-weighted energy (as loudness meters weigh it), the sample peak, and
        how periodic the sound is at a voice's pitch (the autocorrelation of a
        band-limited copy). No audio is held.

        plan() finds the noise floor and the frames above it, and tells speech
        from music and steady noise: speech is sound above the floor that is
        voiced in part of its frames and whose level rises and falls at the
        rate of syllables; a fan is neither voiced nor modulated, a held
        chord is voiced but steady, drums are modulated but not voiced. The
        speech is cut into words (across gaps under 150 ms) and the words into
        turns: a turn ends at a pause, or where the next word stands far from
        the level of the turn so far, so a second talker answering quickly
        starts a turn of their own. Each turn gets one gain, which brings it
        toward the loud speech in the file (within deadBandDb), from its first
        syllable to its last; a long turn follows its level slowly. Short
        words and interjections are turns like any other.

        Between words and in pauses the lift is taken out by short fades that
        lie inside the gap and open again just before the next syllable, so the
        room noise between words is hardly lifted: a downward expander that
        looks ahead, keyed to the speech found; once the plug-in's answer is
        known (followPlugin()), the room noise alone comes down by what the
        plug-in and a target's gain would add. Music and noise with no speech
        keep their level; what is speech, music or noise is judged apart
        (SoundJudgement). The gain never lifts a sample peak above
        peakCeilingDbfs, and lifts by at most maxBoostDb.

        Memory is a few bytes per 10 ms, whatever the length; the audio is never held.
    */
    class VoiceLeveller
    {
    public:
        static constexpr double frameSeconds = 0.01;

        /** The gain moves in fades inside the gaps, by at most maxFadeStepDb a
            frame, over at least fadeSeconds: within a talker's turn it holds. */
        static constexpr double fadeSeconds = 0.03;
        static constexpr double maxFadeStepDb = 10.0;
        static constexpr double maxBoostDb = 30.0;
        static constexpr double maxCutDb = 12.0;
        static constexpr double deadBandDb = 2.0;
        static constexpr double peakCeilingDbfs = -1.0;

        VoiceLeveller (int numChannels, double sampleRate);
        ~VoiceLeveller();

        /** The measuring pass: the file as read, before any pre-gain, in order from its first frame. */
        void measure (const juce::AudioBuffer<float>& block, int numFrames);

        /** Makes room for the figures of a file of this many samples, before
            measuring it: allocated once, where the threads that measure
            would otherwise grow them, each in its own memory pool. */
        void reserveFor (juce::int64 numSamples);

        /** The two halves of measure(), which touch nothing in common, so each
            may run on a thread of its own over the same stream: the K-weighted
            energy and peak, and the voicing. */
        void measureLoudness (const juce::AudioBuffer<float>& block, int numFrames);
        void measureVoicing (const juce::AudioBuffer<float>& block, int numFrames);

        /** Draws the gain curve from what was measured, for a file played with
            a constant preGainDb before this stage. Call once the whole file is measured. */
        void plan (double preGainDb);

        /** Takes the plug-in's own settling out of the turns, and the room
            noise it lifts out of the quiet between words and in pauses:
            given what the plug-in gave as it played the planned curve (a
            FrameLoudness of its output in frames of getFrameLength()), the
            curve moves so the plug-in's gain holds steady across each turn,
            and the room noise, with gainAfterPluginDb (a loudness target's
            gain) on top, stands at most roomRiseDb over the input. Call
            once, after plan(); where wantsPluginAnswer() is false nothing
            changes. The gain moves about each turn's own median; the
            plug-in's answer moves the loudness by a few tenths of a LU. */
        void followPlugin (const std::vector<float>& pluginOutputEnergies, double gainAfterPluginDb = 0.0);

        /** Whether the curve lifts any turn of speech. */
        bool hasLiftedTurns() const noexcept { return ! liftedTurns.empty(); }

        /** Whether followPlugin() can change the curve: there is speech, or room noise the plug-in may lift. */
        bool wantsPluginAnswer() const noexcept { return ! settledTurns.empty() || ! roomStretches.empty(); }

        /** The most the room noise between words and in pauses stands over the
            input, the plug-in and a target's gain included, once followPlugin() has run. */
        static constexpr double roomRiseDb = 4.5;

        int getFrameLength() const noexcept { return frameLength; }

        /** Applies the curve to numFrames of the block, the file's frames from position on. */
        void apply (juce::AudioBuffer<float>& block, juce::int64 position, int numFrames) const;

        /** The gain in dB at a moment of the file; 0 before plan(). */
        double gainDbAt (double seconds) const;

        /** The lowest and the highest gain of the curve (0 dB for an empty file). */
        juce::Range<double> gainRangeDb() const;

        /** A turn of speech as plan() found it: from its first syllable to
            its last, the loudness of its words as read (K-weighted, before any
            pre-gain), and the curve's median gain over its words as it stands
            (after followPlugin(), the fitted one). */
        struct TurnLevel
        {
            double startSeconds, endSeconds, loudnessLufs, gainDb;
            bool overMusic;
        };

        /** Every turn of speech, in order; none before plan() or where it found no speech. */
        std::vector<TurnLevel> turnLevels() const;

        /** The steepest the applied gain moves, in dB per second: a fade's step,
            with the factor moving in a straight line across the frame. */
        static double steepestDbPerSecond();

    private:
        double gainFactorAt (juce::int64 frame) const;
        void finishFrame();
        void storeGains (const std::vector<float>& curve, double preGainDb);

        const int numChannels;
        const double sampleRate;
        const int frameLength;
        FrameLoudness measured;
        std::unique_ptr<Voicing> voicing;
        std::vector<float> frameEnergies, framePeaks, frameVoicing; // K-weighted mean square (all channels summed), peak, periodicity
        std::vector<float> gainsDb, gainFactors; // the curve, one point at the middle of each frame
        std::vector<float> plannedDb; // the curve as planned, before the peaks and the plug-in's settling shape it
        std::vector<std::vector<FrameSpan>> liftedTurns; // the words of each turn the curve lifts
        std::vector<std::vector<FrameSpan>> settledTurns; // the words of each turn not over music, whose settling comes out
        std::vector<FrameSpan> roomStretches; // room noise alone: between words, in pauses, before and after
        std::vector<std::vector<FrameSpan>> turnWords; // the words of every turn, for turnLevels()
        std::vector<float> turnLoudness; // each turn's words' loudness as read
        std::vector<bool> turnsOverMusic;
        double plannedPreGainDb = 0.0;
        int framesInFrame = 0;

        JUCE_DECLARE_NON_COPYABLE (VoiceLeveller)
    };
}
