#pragma once

#include <complex>
#include <vector>

namespace QuorlinHost
{
    /** A signal through a filter: out[t] = sum over k of taps[k] * in[t - k],
        as long as the input, by fast convolution (overlap-add over a
        power-of-two transform), so a filter of a thousand taps costs little
        more per sample than one of a few. The output is made block by block
        as it is asked for, in order, and only the blocks not yet read are
        held, so a long signal's output is never held whole. */
    class Convolution
    {
    public:
        Convolution (const std::vector<float>& input, const std::vector<float>& taps);

        /** out[index]; each index asked for must be at or after the last one. */
        float at (size_t index);

    private:
        void addBlock();

        const std::vector<float>& in;
        size_t size = 1, block = 1, nextStart = 0, base = 0;
        std::vector<std::complex<double>> filter, work;
        std::vector<float> pending; // out[base] onwards, the blocks made so far summed
    };
}
