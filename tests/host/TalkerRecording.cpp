#include "TalkerRecording.h"

#include "HostTestSupport.h"
#include "SpokenClips.h"
#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double gapInTurnSeconds = 1.2, gapBetweenTurnsSeconds = 3.0;

    const char* const sentences[] {
        "Welcome back to the show, today we talk about gardens in the city.",
        "I started with three tomato plants on a tiny balcony.",
        "That sounds like a lot of work for one summer.",
        "Not really, the hardest part is remembering to water them.",
        "What about the neighbours, did anybody complain?",
        "Only the pigeons, they thought it was a restaurant.",
        "So how much did the first harvest weigh?",
        "Almost four kilograms, which surprised everyone.",
        "Would you recommend it to people who have never grown anything?",
        "Absolutely, pick something easy and just begin.",
        "Tell us about the worst mistake you made.",
        "I planted mint in the same pot as everything else.",
    };

    /** The phrase spoken by the voice, at 48 kHz, its leading and trailing silence cut. */
    juce::AudioBuffer<float> speak (const juce::File& folder, const Talker& talker, int sentence)
    {
        const auto name = juce::String (talker.voice).replaceCharacters ("+-", "__") + "-" + juce::String (talker.pitch) + "-"
                          + juce::String (sentence);
        const auto resampled = folder.getChildFile (name + ".wav");

        if (! resampled.existsAsFile())
        {
            const auto spoken = folder.getChildFile (name + "-22k.wav");
            const auto speaking = runProcess ({ "espeak-ng", "-v", talker.voice, "-p", juce::String (talker.pitch), "-s", "165",
                                                "-w", spoken.getFullPathName(), sentences[sentence] });
            EXPECT_EQ (speaking.exitCode, 0) << speaking.output;
            // Rumble below the voice taken away, as a microphone's low cut does.
            const auto converting = runProcess ({ "sox", spoken.getFullPathName(), "-b", "24", resampled.getFullPathName(),
                                                  "highpass", "70", "rate", "-v", "48000" });
            EXPECT_EQ (converting.exitCode, 0) << converting.output;
        }

        QuorlinHost::AudioFile audio;
        juce::String error;
        EXPECT_TRUE (QuorlinHost::readAudioFile (resampled, audio, error)) << error;

        return withoutQuietEnds (audio.samples, 0.003f);
    }

    double rmsDb (const juce::AudioBuffer<float>& audio)
    {
        return juce::Decibels::gainToDecibels ((double) audio.getRMSLevel (0, 0, audio.getNumSamples()), -200.0);
    }

    /** An in-breath: noise swelling and fading over 0.35 s, darker than the voice. */
    void addBreath (std::vector<float>& mono, int start, double levelDbfs, juce::Random& random)
    {
        const auto length = (int) (0.35 * rate);
        const auto gain = std::pow (10.0, levelDbfs / 20.0) * 1.6;
        auto low = 0.0;

        for (int i = 0; i < length && start + i < (int) mono.size(); ++i)
        {
            low += 0.25 * ((random.nextDouble() * 2.0 - 1.0) - low);
            const auto envelope = std::sin (juce::MathConstants<double>::pi * i / length);
            mono[(size_t) (start + i)] += (float) (gain * envelope * envelope * low);
        }
    }

    /** A plosive pop: a thump of breath on the microphone, 80 Hz dying away in 30 ms. */
    void addPop (std::vector<float>& mono, int start, double peakDbfs)
    {
        const auto peak = std::pow (10.0, peakDbfs / 20.0);

        for (int i = 0; i < (int) (0.06 * rate) && start + i < (int) mono.size(); ++i)
        {
            const auto t = i / rate;
            mono[(size_t) (start + i)] += (float) (peak * std::exp (-t / 0.01) * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t));
        }
    }
}

TalkerRecording makeTalkerRecording (const juce::File& folder, const std::vector<Talker>& talkers,
                                     const std::vector<Turn>& turns, int numChannels, double noiseDbfs)
{
    TalkerRecording recording;
    std::vector<float> mono ((size_t) (rate * 0.8), 0.0f);
    juce::Random random (7);
    auto sentence = 0, spoken = 0;
    auto pauseStart = 0.0;

    for (size_t t = 0; t < turns.size(); ++t)
    {
        const auto& talker = talkers[(size_t) turns[t].talker];

        for (int p = 0; p < turns[t].phrases; ++p)
        {
            auto phrase = speak (folder, talker, sentence);
            sentence = (sentence + 1) % (int) std::size (sentences);
            phrase.applyGain ((float) std::pow (10.0, (talker.levelDbfs - rmsDb (phrase)) / 20.0));

            // Every third phrase starts with a breath, every fourth with a pop.
            auto start = (int) mono.size();

            if (spoken % 3 == 1)
            {
                mono.resize (mono.size() + (size_t) (0.45 * rate), 0.0f);
                addBreath (mono, start, talker.levelDbfs - 22.0, random);
                recording.pauses.push_back ({ pauseStart + 0.05, start / rate - 0.05 });
                pauseStart = (start + 0.35 * rate) / rate;
                start = (int) mono.size();
            }

            recording.pauses.push_back ({ pauseStart + 0.05, start / rate - 0.05 });
            mono.resize (mono.size() + (size_t) phrase.getNumSamples(), 0.0f);

            for (int i = 0; i < phrase.getNumSamples(); ++i)
                mono[(size_t) (start + i)] = phrase.getSample (0, i);

            if (spoken % 4 == 2)
                addPop (mono, start, talker.levelDbfs + 14.0);

            const auto end = (int) mono.size();
            recording.phrases.push_back ({ turns[t].talker, start / rate, end / rate });
            pauseStart = end / rate;
            ++spoken;

            const auto gap = p + 1 < turns[t].phrases ? gapInTurnSeconds : gapBetweenTurnsSeconds;
            mono.resize (mono.size() + (size_t) (gap * rate), 0.0f);
        }
    }

    recording.pauses.push_back ({ pauseStart + 0.05, (double) mono.size() / rate - 0.05 });

    recording.samples.setSize (numChannels, (int) mono.size());

    // The room is heard on every channel, differently on each.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto noise = pinkNoise (mono.size(), noiseDbfs, 11 + ch);

        for (size_t i = 0; i < mono.size(); ++i)
            recording.samples.setSample (ch, (int) i, mono[i] + noise[i]);
    }

    recording.sampleRate = rate;
    return recording;
}
