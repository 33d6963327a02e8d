#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace QuorlinHost
{
    /** One second-order section, transposed direct form II, in double precision. */
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;

        Biquad() = default;
        Biquad (double nb0, double nb1, double nb2, double na1, double na2)
            : b0 (nb0), b1 (nb1), b2 (nb2), a1 (na1), a2 (na2)
        {
        }

        double process (double x) noexcept
        {
            const auto y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };

    /** The two filters of the K-weighting (a high shelf for the head, a high
        pass), for any sample rate, as the loudness standard derives them. */
    class KWeighting
    {
    public:
        explicit KWeighting (double sampleRate)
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

        /** Adds the squares of the weighted samples to squares, one by one, so the
            sum does not depend on how the file is cut into blocks; the largest
            magnitude goes into peak. */
        void process (const float* samples, int count, double& squares, float& peak) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                peak = juce::jmax (peak, std::abs (x));
                const auto y = highPass.process (shelf.process ((double) x));
                squares += y * y;
            }
        }

    private:
        Biquad shelf, highPass;
    };
}
