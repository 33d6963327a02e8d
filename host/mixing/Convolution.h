#pragma once

#include <vector>

namespace QuorlinHost
{
    /** The signal through a filter: out[t] = sum over k of taps[k] * in[t - k],
        as long as the input, by fast convolution (overlap-add over a
        power-of-two transform), so a filter of a thousand taps costs little
        more per sample than one of a few. */
    std::vector<float> convolve (const std::vector<float>& in, const std::vector<float>& taps);
}
