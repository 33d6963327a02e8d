#pragma once

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace StateTest
{
    /** True when every channel of actual is within tolerance of expected. */
    inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 0)
    {
        const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
            && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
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
