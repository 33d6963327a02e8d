#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace engine_test
{
    /** Noise in passages of a third of a second whose levels step through
        silence, the gate region, the knee and full scale, so that the boost
        rises, holds and falls at every one of its speeds. Seeded: the same
        call always gives the same samples. */
    inline std::vector<float> movingNoise (int length, double sampleRate, int seed)
    {
        static constexpr float levelsDb[] = { -70.0f, -45.0f, -35.0f, -3.0f, -60.0f, -28.0f, -20.0f, 0.0f, -40.0f, -10.0f };

        juce::Random random (seed);
        const auto passage = juce::jmax (1, (int) (sampleRate / 3.0));
        std::vector<float> samples ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const auto levelDb = levelsDb[(size_t) (i / passage) % std::size (levelsDb)];
            const auto level = std::pow (10.0f, levelDb / 20.0f);
            samples[(size_t) i] = level * (2.0f * random.nextFloat() - 1.0f);
        }

        return samples;
    }

    /** A buffer whose channel c holds movingNoise with seed c + seed. */
    inline juce::AudioBuffer<float> noiseBuffer (int channels, int length, double sampleRate, int seed)
    {
        juce::AudioBuffer<float> buffer (channels, length);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto samples = movingNoise (length, sampleRate, seed + ch);
            buffer.copyFrom (ch, 0, samples.data(), length);
        }

        return buffer;
    }

    inline float toDb (double linear) { return (float) (20.0 * std::log10 (linear)); }
}
