#pragma once

#include "KWeighting.h"

#include <vector>

namespace QuorlinHost
{
    /** How periodic the sound is at a voice's pitch (80 to 400 Hz): the
        highest normalised autocorrelation of the last 30 ms, on a copy
        band-passed from 150 Hz to 1 kHz and taken down to about 8 kHz. */
    class Voicing
    {
    public:
        explicit Voicing (double sampleRate);

        /** The next sample of the channels' sum. */
        void add (double sample) noexcept;

        /** How periodic the last 30 ms are, from 0 to 1. */
        float periodicity();

    private:
        const int step;
        const double rate;
        const int shortestLag, longestLag, window;
        std::vector<Biquad> lowPasses; // and the high pass
        std::vector<float> ring, recent, products; // products: one per lag
        int position = 0, sinceKept = 0;
    };
}
