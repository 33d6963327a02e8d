#include "SpokenClips.h"

#include "HostTestSupport.h"
#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The folder the prompts' own package installs; the shorter sounds/en is a
    // link that only a package it recommends makes.
    constexpr auto promptFolder = "/usr/share/asterisk/sounds/en_US_f_Allison/";
}

juce::AudioBuffer<float> spokenClip (const juce::File& folder, const juce::String& name, const ClipSource& source)
{
    constexpr double rate = 48000.0;
    const auto resampled = folder.getChildFile (name + ".wav");

    if (! resampled.existsAsFile())
    {
        auto input = juce::String (promptFolder) + source.text + ".wav";

        if (! source.recorded)
        {
            const auto spoken = folder.getChildFile (name + "-raw.wav");
            const auto speaking = runProcess ({ "espeak-ng", "-v", source.voice, "-p", juce::String (source.pitch), "-s",
                                                juce::String (source.wordsPerMinute), "-w", spoken.getFullPathName(), source.text });
            EXPECT_EQ (speaking.exitCode, 0) << speaking.output;
            input = spoken.getFullPathName();
        }

        juce::StringArray command { "sox", input, "-b", "24", resampled.getFullPathName(), "highpass", "70" };

        if (source.recorded && source.pitch != 0)
            command.addArray ({ "pitch", juce::String (source.pitch) });

        if (source.tempo != 1.0)
            command.addArray ({ "tempo", juce::String (source.tempo) });

        command.addArray ({ "rate", "-v", "48000" });
        const auto converting = runProcess (command);
        EXPECT_EQ (converting.exitCode, 0) << converting.output;
    }

    QuorlinHost::AudioFile audio;
    juce::String error;
    EXPECT_TRUE (QuorlinHost::readAudioFile (resampled, audio, error)) << error;
    const auto& s = audio.samples;

    if (s.getNumSamples() == 0)
    {
        juce::AudioBuffer<float> silence (1, 1);
        silence.clear();
        return silence;
    }

    auto cut = withoutQuietEnds (s, s.getMagnitude (0, 0, s.getNumSamples()) * 0.02f);
    const auto fade = juce::jmin (cut.getNumSamples() / 4, (int) (0.005 * rate));
    cut.applyGainRamp (0, fade, 0.0f, 1.0f);
    cut.applyGainRamp (cut.getNumSamples() - fade, fade, 1.0f, 0.0f);
    return cut;
}

juce::AudioBuffer<float> withoutQuietEnds (const juce::AudioBuffer<float>& s, float edge)
{
    auto first = 0, last = s.getNumSamples();

    while (first < last && std::abs (s.getSample (0, first)) < edge)
        ++first;

    while (last > first && std::abs (s.getSample (0, last - 1)) < edge)
        --last;

    juce::AudioBuffer<float> cut (1, juce::jmax (1, last - first));
    cut.clear();

    if (last > first)
        cut.copyFrom (0, 0, s, 0, first, last - first);

    return cut;
}

std::vector<float> pinkNoise (size_t numSamples, double rmsDbfs, int seed)
{
    juce::Random random (seed);
    std::vector<float> noise (numSamples);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, squares = 0;

    for (auto& sample : noise)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        sample = (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362);
        b6 = white * 0.115926;
        squares += (double) sample * sample;
    }

    const auto scale = (float) (std::pow (10.0, rmsDbfs / 20.0) / std::sqrt (squares / (double) juce::jmax ((size_t) 1, numSamples)));

    for (auto& sample : noise)
        sample *= scale;

    return noise;
}
