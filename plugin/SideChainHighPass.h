#pragma once

#include <cmath>

/**
    The side chain's one-pole high-pass for one channel,
    y[n] = a (y[n-1] + x[n] - x[n-1]): the sum in single precision, the
    product with the coefficient in double, the result kept as float.
*/
struct SideChainHighPass
{
    float process (float input, double coeff) noexcept
    {
        const auto sum = (lastOutput + input) - lastInput;
        lastOutput = (float) (coeff * (double) sum);
        lastInput = input;
        return lastOutput;
    }

    void reset() noexcept
    {
        lastOutput = 0.0f;
        lastInput = 0.0f;
    }

    bool isFinite() const noexcept { return std::isfinite (lastOutput) && std::isfinite (lastInput); }

    float lastOutput = 0.0f;
    float lastInput = 0.0f;
};
