#include "BypassCrossfade.h"

#include <algorithm>
#include <cmath>

void BypassCrossfade::prepare (double sampleRate) noexcept
{
    const auto samples = std::round (fadeSeconds * sampleRate);
    length = std::isfinite (samples) ? (int) std::clamp (samples, 1.0, 1.0e6) : 1;
    position = 0;
    towardBypass = false;
    started = false;
}

void BypassCrossfade::setTarget (bool bypassed) noexcept
{
    if (! started)
    {
        position = bypassed ? length : 0;
        started = true;
    }

    towardBypass = bypassed;
}

void BypassCrossfade::nextWeights (float* weights, int numSamples) noexcept
{
    const auto step = towardBypass ? 1 : -1;
    const auto end = towardBypass ? length : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        if (position != end)
            position += step;

        // Divided rather than multiplied by a reciprocal: the ends come out
        // as exactly 0 and 1.
        weights[i] = (float) position / (float) length;
    }
}
