#pragma once

#include <cmath>

/** Whether every sample of every channel is a finite number. Header-only, so
    tests on either copy of the framework can use it. */
template <typename Buffer>
bool allFinite (const Buffer& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}
