#pragma once

#include <cmath>
#include <random>
#include <vector>

/** A stereo test signal: tone and noise whose level sweeps between -50 and
    -6 dBFS four times a second, so the leveller works all the time. One
    vector per channel. */
inline std::vector<std::vector<float>> movingLevelSignal (double sampleRate, double seconds, unsigned seed = 1234)
{
    const auto length = (size_t) (sampleRate * seconds);
    std::vector<std::vector<float>> audio (2, std::vector<float> (length));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    constexpr double twoPi = 6.283185307179586;

    for (size_t i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto levelDb = -28.0 + 22.0 * std::sin (twoPi * 4.0 * t);
        const auto gain = std::pow (10.0, levelDb * 0.05);
        const auto tone = std::sin (twoPi * 220.0 * t) + 0.4 * std::sin (twoPi * 1330.0 * t);
        audio[0][i] = (float) (gain * (0.7 * tone + 0.3 * noise (random)));
        audio[1][i] = (float) (gain * (0.6 * tone + 0.4 * noise (random)));
    }

    return audio;
}
