#pragma once

#include <gtest/gtest.h>

#include "helpers/PixelProbe.h"

namespace StateTest
{
    /** PixelProbe::matches as an assertion that names both colours when it fails. */
    inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
    {
        if (PixelProbe::matches (actual, expected, tolerance))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "pixel " << actual.toDisplayString (true)
                                             << " is not within " << tolerance << " of " << expected.toDisplayString (true);
    }

    /** Half of each colour, as an anti-aliased one-pixel line over an edge gives. */
    inline juce::Colour halfway (juce::Colour a, juce::Colour b)
    {
        return a.interpolatedWith (b, 0.5f);
    }

    /** Counts the pixels in area whose three colour channels are all at or above floor. */
    inline int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area, int floor)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (c.getRed() >= floor && c.getGreen() >= floor && c.getBlue() >= floor)
                    ++count;
            }

        return count;
    }
}
