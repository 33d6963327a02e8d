#include "Voicing.h"

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    Voicing::Voicing (double sampleRate)
        : step (juce::jmax (1, (int) std::lround (sampleRate / 8000.0))),
          rate (sampleRate / step),
          shortestLag (juce::jmax (2, (int) std::floor (rate / 400.0))),
          longestLag (juce::jmax (shortestLag + 1, (int) std::ceil (rate / 80.0))),
          window (juce::jmax (8, (int) std::lround (rate * 0.03)))
    {
        // Two Butterworth sections at 1 kHz, or lower at a low rate.
        const auto cutoff = juce::jmin (1000.0, 0.2 * sampleRate);
        const auto k = std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);

        for (auto q : { 0.5411961, 1.3065630 })
        {
            const auto a0 = 1.0 + k / q + k * k;
            lowPasses.push_back ({ k * k / a0, 2.0 * k * k / a0, k * k / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 });
        }

        // And a high pass at 150 Hz: the rumble of room noise is correlated over milliseconds, but not periodic.
        {
            constexpr auto q = 0.7071;
            const auto kh = std::tan (juce::MathConstants<double>::pi * juce::jmin (150.0, 0.1 * sampleRate) / sampleRate);
            const auto a0 = 1.0 + kh / q + kh * kh;
            lowPasses.push_back ({ 1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (kh * kh - 1.0) / a0, (1.0 - kh / q + kh * kh) / a0 });
        }

        ring.assign ((size_t) (window + longestLag + 1), 0.0f);
        recent.assign (ring.size(), 0.0f);
        products.assign ((size_t) (longestLag - shortestLag + 1), 0.0f);
    }

    void Voicing::add (double sample) noexcept
    {
        for (auto& lowPass : lowPasses)
            sample = lowPass.process (sample);

        if (++sinceKept < step)
            return;

        sinceKept = 0;
        ring[(size_t) position] = (float) sample;
        position = (position + 1) % (int) ring.size();
    }

    float Voicing::periodicity()
    {
        // The ring unrolled, newest first, so the sums below run straight.
        const auto size = (int) ring.size();

        for (int back = 0; back < size; ++back)
            recent[(size_t) back] = ring[(size_t) ((position - 1 - back + 2 * size) % size)];

        const auto* x = recent.data();
        auto near = 0.0f, far = 0.0f;

        for (int i = 0; i < window; ++i)
            near += x[i] * x[i];

        for (int i = shortestLag; i < shortestLag + window; ++i)
            far += x[i] * x[i];

        // Every lag's product at once, each summed in the same order as
        // alone, so the loop over the lags runs on vectors.
        auto* const sums = products.data();
        const auto numLags = longestLag - shortestLag + 1;
        std::fill (products.begin(), products.end(), 0.0f);

        for (int i = 0; i < window; ++i)
        {
            const auto here = x[i];
            const auto* const lagged = x + i + shortestLag;

            for (int l = 0; l < numLags; ++l)
                sums[l] += here * lagged[l];
        }

        auto best = 0.0;

        for (int lag = shortestLag; lag <= longestLag; ++lag)
        {
            const auto product = sums[lag - shortestLag];

            if (near > 1.0e-20f && far > 1.0e-20f)
                best = juce::jmax (best, (double) product / std::sqrt ((double) near * (double) far));

            // The window of the lagged copy moves one sample further back.
            if (lag < longestLag)
                far = juce::jmax (0.0f, far - x[lag] * x[lag] + x[lag + window] * x[lag + window]);
        }

        return (float) best;
    }
}
