#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** A conversation laid out from spoken clips: recorded human voice prompts
    (Debian's telephone prompts, resampled to 48 kHz) and espeak-ng voices,
    said by talkers at levels of their own, in a room whose pink noise runs
    throughout; with music (held chords over a drum beat, plucked strings,
    a piano, or a sung jingle) or a fan's filtered noise where the layout
    asks for it. It knows where every phrase, short
    word, gap between words and pause lies. */
struct Conversation
{
    static constexpr double spanMarginSeconds = 0.03; // the gaps' and pauses' spans stand this far inside the silence

    struct Span
    {
        int talker;
        double start, end; // seconds
    };

    juce::AudioBuffer<float> samples;
    double sampleRate = 48000.0;
    std::vector<Span> phrases; // a talker's words, with the gaps between them
    std::vector<Span> shortWords; // interjections of 0.1 to 0.35 s
    std::vector<Span> backchannels; // the first talker's short words inside another's turn
    std::vector<juce::Range<double>> wordGaps; // room noise alone between the words of a phrase
    std::vector<juce::Range<double>> pauses; // room noise alone, 0.4 s and longer, the lead-in and the tail included
    std::vector<juce::Range<double>> musicAlone, fanAlone; // music or fan noise with no speech over it
    bool musicBed = false; // music under the whole conversation
};

/** How a talker sounds. */
struct Voice
{
    bool recorded; // a recorded human voice; else espeak-ng
    const char* name; // the espeak-ng voice; for the recorded one, unused
    int pitch; // espeak-ng's 0 to 99; for the recorded voice, a shift in cents
    double levelDbfs; // RMS of the words
};

/** The rhythm of a conversation. */
struct Rhythm
{
    int turns; // taken in order by the talkers, round and round
    int phrasesPerTurn, wordsPerPhrase;
    juce::Range<double> gapInTurn, gapBetweenTurns; // seconds, drawn from these
    double wordGapSeconds; // between some words of a phrase (0: words run on)
    int shortWordEvery = 0; // a short word by the second talker after every so many phrases (0: none)
    int backchannelEvery = 0; // a short word by the first talker inside the second's turn, after every so many of its phrases (0: none)
};

/** What plays besides the talkers. */
struct Scene
{
    int numChannels = 2;
    double roomNoiseDbfs = -60.0;
    double musicIntroSeconds = 0.0, musicOutroSeconds = 0.0; // music alone at the ends
    double musicBedDbfs = 0.0; // below 0: music under all of it, at this RMS
    double musicDbfs = -20.0; // the intro's and outro's RMS
    double fanSeconds = 0.0; // a fan alone, half-way through, at fanDbfs
    double fanDbfs = -35.0;
    double musicFadeSeconds = 0.2; // the intro comes in and the outro goes out over so long
    double musicRiseDb = 0.0; // the intro (music alone, with no turns) rises by so much from start to end, to musicDbfs
    enum class Music
    {
        chordsAndDrums, // held chords over a kick and a hi-hat
        pluckedMelody, // a plucked melody over a plucked bass (the held-out set)
        harpArpeggio, // plucked strings that ring on under the next ones
        sungJingle, // a singer's long vowels at a steady pitch over held chords
        piano, // struck chords and a melody, each note decaying (the second held-out set)
        sungOverPiano // another singer, higher, over struck chords (the second held-out set)
    };

    enum class Words
    {
        development,
        heldOut, // other prompts, and clauses in the synthetic voice's own language (German, French, Spanish or English)
        secondHeldOut // prompts used nowhere else, and clauses in Italian, Portuguese, Dutch or American English
    };

    enum class Room
    {
        pink, // pink noise
        humming // brown noise with a 50 Hz hum and its harmonics, as an air conditioner or a mains hum
    };

    Music music = Music::chordsAndDrums;
    Words words = Words::development;
    Room room = Room::pink;
};

/** Makes the conversation in the folder (clips are kept there for the next
    one); fails the test with the reason if a tool fails. */
Conversation makeConversation (const juce::File& folder, const std::vector<Voice>& voices, const Rhythm& rhythm, const Scene& scene,
                               int seed);
