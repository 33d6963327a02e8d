#pragma once

#include <vector>

namespace QuorlinHost
{
    /** A stretch of frames above the noise floor, [start, end), and the mean
        K-weighted energy of its frames above the floor. */
    struct SoundStretch
    {
        int start, end;
        double energy;
    };

    /** What the leveller reads of each 10 ms frame: its loudness, how periodic
        it is at a voice's pitch, and the mark above the floor that finds sounds. */
    struct FrameReadings
    {
        const std::vector<float>& levels;
        const std::vector<float>& voicing;
        double threshold;
    };

    /** The judgement of what a sound is, apart from what the leveller does with it.

        Speech is voiced in part of its frames and, when it lasts, its level
        rises and falls at the rate of syllables: a fan is neither voiced nor
        modulated, a held chord is voiced but steady, drums are modulated but
        not voiced. Music, sung passages included, is voiced almost throughout
        for a second or more, where speech is broken by its consonants; a
        sound next to music that is voiced in most of its frames (the fading
        end of a song, a bed's last notes) is music too. A short sound that
        stands next to speech and is not much louder is speech: a consonant, or
        a short first syllable. */
    class SoundJudgement
    {
    public:
        explicit SoundJudgement (const FrameReadings& frames);

        /** For each of the sounds (in order), whether it is speech. */
        std::vector<bool> speechAmong (const std::vector<SoundStretch>& sounds) const;

        /** For each of the sounds, whether it is music: voiced almost throughout, or next to such a sound and voiced mostly. */
        std::vector<bool> musicAmong (const std::vector<SoundStretch>& sounds) const;

    private:
        double voicedShare (const SoundStretch& sound) const;
        bool soundsLikeSpeech (const SoundStretch& sound) const;

        const FrameReadings frames;
    };

    /** The frames that carry music on beyond its sounds: from each music
        sound outwards, both ways, the frames still periodic like the music
        (a fade's last notes, heard under the room noise), and a margin after
        them where the notes die away into the noise. */
    std::vector<bool> musicTailsOf (const std::vector<float>& voicing, const std::vector<SoundStretch>& musicSounds);

    /** Whether the frames in [from, to) that are not marked as words are
        music: periodic (voicing, frame by frame) in most of them, where room
        noise is periodic in at most half. */
    bool isMusicBed (const std::vector<float>& voicing, int from, int to, const std::vector<bool>& isWord);
}
