#include "SoundJudgement.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        constexpr double frameSeconds = 0.01;

        // A frame is voiced when its periodicity at a voice's pitch reaches
        // this; a word is speech when this share of its frames is voiced and,
        // unless it is short, its level moves at the rate of syllables by at
        // least so much (a held chord is voiced but steady).
        constexpr float voicedPeriodicity = 0.5f;
        constexpr double voicedShareOfSpeech = 0.25;
        constexpr double steadyWordSeconds = 0.6;
        constexpr double syllableModulationDb = 2.0;
        constexpr double shortestWordSeconds = 0.06;

        // Music is voiced in this share of its frames over at least so long;
        // a sound this close to music and voiced in this share is music too.
        constexpr double musicSeconds = 4.0;
        constexpr double musicVoicedShare = 0.85;
        constexpr double nextToMusicSeconds = 0.5;
        constexpr double musicNeighbourVoicedShare = 0.6;

        // A short sound this close to speech and no louder than it by so much
        // is a consonant or a short syllable of the same talker.
        constexpr double nextToSpeechSeconds = 0.3;
        constexpr double louderThanSpeechDb = 6.0;

        // Music under speech is told by the frames around it: periodic at
        // least this much in this share of them.
        constexpr float bedPeriodicity = 0.3f;
        constexpr double bedVoicedShare = 0.85;

        // Music goes on beyond its sounds while the voicing over 50 ms stays
        // this high, and for so long after.
        constexpr float musicTailPeriodicity = 0.5f;
        constexpr int musicTailHalfWidth = 2;
        constexpr double musicTailMarginSeconds = 0.2;

        int framesIn (double seconds) { return juce::jmax (1, (int) std::lround (seconds / frameSeconds)); }

        double decibels (double power) { return power > 0.0 ? 10.0 * std::log10 (power) : -200.0; }

        int apart (const SoundStretch& a, const SoundStretch& b) { return juce::jmax (b.start - a.end, a.start - b.end); }
    }

    SoundJudgement::SoundJudgement (const FrameReadings& f) : frames (f) {}

    double SoundJudgement::voicedShare (const SoundStretch& sound) const
    {
        auto voiced = 0;

        for (int i = sound.start; i < sound.end; ++i)
            if (frames.voicing[(size_t) i] >= voicedPeriodicity)
                ++voiced;

        return (double) voiced / (double) juce::jmax (1, sound.end - sound.start);
    }

    bool SoundJudgement::soundsLikeSpeech (const SoundStretch& word) const
    {
        if (voicedShare (word) < voicedShareOfSpeech)
            return false;

        const auto length = word.end - word.start;

        if (length < framesIn (steadyWordSeconds))
            return true;

        // The level's movement about its own half-second average, over 30 ms:
        // the syllables' rhythm, without the slow trend.
        const auto trendHalfWidth = framesIn (0.25), detailHalfWidth = 1;
        const auto& levels = frames.levels;
        auto squares = 0.0;

        for (int i = word.start; i < word.end; ++i)
        {
            const auto at = [&] (int k) { return juce::jmax ((double) levels[(size_t) juce::jlimit (word.start, word.end - 1, k)], frames.threshold); };
            auto trend = 0.0, detail = 0.0;

            for (int k = -trendHalfWidth; k <= trendHalfWidth; ++k)
                trend += at (i + k);

            for (int k = -detailHalfWidth; k <= detailHalfWidth; ++k)
                detail += at (i + k);

            const auto deviation = detail / (2 * detailHalfWidth + 1) - trend / (2 * trendHalfWidth + 1);
            squares += deviation * deviation;
        }

        return std::sqrt (squares / (double) length) >= syllableModulationDb;
    }

    std::vector<bool> SoundJudgement::musicAmong (const std::vector<SoundStretch>& sounds) const
    {
        std::vector<bool> music (sounds.size(), false);
        std::vector<double> shares (sounds.size());

        for (size_t s = 0; s < sounds.size(); ++s)
        {
            shares[s] = voicedShare (sounds[s]);
            music[s] = sounds[s].end - sounds[s].start >= framesIn (musicSeconds) && shares[s] >= musicVoicedShare;
        }

        // Outwards from the music both ways, so a fade's last notes follow it.
        const auto follows = [&] (size_t s, size_t neighbour) {
            return music[neighbour] && ! music[s] && shares[s] >= musicNeighbourVoicedShare
                   && apart (sounds[s], sounds[neighbour]) < framesIn (nextToMusicSeconds);
        };

        for (size_t s = 1; s < sounds.size(); ++s)
            if (follows (s, s - 1))
                music[s] = true;

        for (size_t s = sounds.size(); s-- > 1;)
            if (follows (s - 1, s))
                music[s - 1] = true;

        return music;
    }

    std::vector<bool> SoundJudgement::speechAmong (const std::vector<SoundStretch>& sounds) const
    {
        const auto music = musicAmong (sounds);
        std::vector<bool> speech (sounds.size());

        for (size_t s = 0; s < sounds.size(); ++s)
            speech[s] = ! music[s] && sounds[s].end - sounds[s].start >= framesIn (shortestWordSeconds) && soundsLikeSpeech (sounds[s]);

        const auto joins = [&] (size_t s, size_t neighbour) {
            const auto& a = sounds[s];
            const auto& b = sounds[neighbour];
            return speech[neighbour] && ! speech[s] && ! music[s] && a.end - a.start < framesIn (steadyWordSeconds)
                   && apart (a, b) < framesIn (nextToSpeechSeconds) && decibels (a.energy) <= decibels (b.energy) + louderThanSpeechDb;
        };

        // Both ways, so a run of short sounds before or after a word joins it.
        for (size_t s = sounds.size(); s-- > 1;)
            if (joins (s - 1, s))
                speech[s - 1] = true;

        for (size_t s = 1; s < sounds.size(); ++s)
            if (joins (s, s - 1))
                speech[s] = true;

        return speech;
    }

    std::vector<bool> musicTailsOf (const std::vector<float>& voicing, const std::vector<SoundStretch>& musicSounds)
    {
        const auto n = (int) voicing.size();
        std::vector<bool> tails ((size_t) n, false);

        const auto periodic = [&] (int i) {
            auto sum = 0.0;
            auto count = 0;

            for (int k = juce::jmax (0, i - musicTailHalfWidth); k < juce::jmin (n, i + musicTailHalfWidth + 1); ++k, ++count)
                sum += voicing[(size_t) k];

            return count > 0 && sum >= musicTailPeriodicity * count;
        };

        const auto margin = framesIn (musicTailMarginSeconds);

        for (const auto& sound : musicSounds)
        {
            auto after = juce::jlimit (0, n, sound.end), before = juce::jlimit (0, n, sound.start);

            while (after < n && periodic (after))
                ++after;

            while (before > 0 && periodic (before - 1))
                --before;

            std::fill (tails.begin() + juce::jlimit (0, n, sound.end), tails.begin() + juce::jmin (n, after + margin), true);
            std::fill (tails.begin() + juce::jmax (0, before - margin), tails.begin() + juce::jlimit (0, n, sound.start), true);
        }

        return tails;
    }

    bool isMusicBed (const std::vector<float>& voicing, int from, int to, const std::vector<bool>& isWord)
    {
        auto around = 0, voiced = 0;

        for (int i = juce::jmax (0, from); i < juce::jmin ((int) isWord.size(), to); ++i)
        {
            if (isWord[(size_t) i])
                continue;

            ++around;
            voiced += voicing[(size_t) i] >= bedPeriodicity ? 1 : 0;
        }

        return around > 0 && (double) voiced >= bedVoicedShare * around;
    }
}
