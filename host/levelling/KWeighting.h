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
        explicit KWeighting (double sampleRate);

        /** Adds the squares of the weighted samples to squares, one by one, so the
            sum does not depend on how the file is cut into blocks; the largest
            magnitude goes into peak. */
        void process (const float* samples, int count, double& squares, float& peak) noexcept;

    private:
        Biquad shelf, highPass;
    };
}
