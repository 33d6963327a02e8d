#include "KWeighting.h"

#include <cmath>

namespace QuorlinHost
{
    KWeighting::KWeighting (double sampleRate)
    {
        // At a rate too low for the shelf, which acts above 1.7 kHz, the level is the plain one.
        if (! (sampleRate > 4000.0 && sampleRate < 1.0e7))
            return;

        const auto rate = sampleRate;

        {
            constexpr auto f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const auto k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
            const auto vh = std::pow (10.0, gainDb / 20.0);
            const auto vb = std::pow (vh, 0.4996667741545416);
            const auto a0 = 1.0 + k / q + k * k;
            shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                      2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }

        {
            constexpr auto f0 = 38.13547087602444, q = 0.5003270373238773;
            const auto k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
            const auto a0 = 1.0 + k / q + k * k;
            highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }
    }

    void KWeighting::process (const float* samples, int count, double& squares, float& peak) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
            peak = juce::jmax (peak, std::abs (x));
            const auto y = highPass.process (shelf.process ((double) x));
            squares += y * y;
        }
    }
}
