#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

/** Small readers for rendered images, so that tests can state what they
    expect to see as colours at places. */
namespace PixelProbe
{
    /** The component and its children rendered as they would appear on
        screen, at one image pixel per component pixel. */
    inline juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** An ARGB image of the given size, filled with one colour. */
    inline juce::Image filledImage (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    /** True when every channel of the two colours differs by at most tolerance. */
    inline bool matches (juce::Colour a, juce::Colour b, int tolerance = 0)
    {
        return std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance
               && std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
               && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
               && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    /** Whether any pixel of the image is close to the colour: its red, green
        and blue differ from it by less than 12 in all. */
    inline bool showsColour (const juce::Image& image, juce::Colour colour)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (std::abs (pixel.getRed() - colour.getRed()) + std::abs (pixel.getGreen() - colour.getGreen())
                        + std::abs (pixel.getBlue() - colour.getBlue())
                    < 12)
                    return true;
            }

        return false;
    }

    inline bool isAt (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 0)
    {
        return matches (image.getPixelAt (x, y), expected, tolerance);
    }

    /** How many pixels of row y, from x to the right, have the given colour
        without a break. */
    inline int runLength (const juce::Image& image, int x, int y, juce::Colour colour, int tolerance = 0)
    {
        auto length = 0;

        while (x + length < image.getWidth() && isAt (image, x + length, y, colour, tolerance))
            ++length;

        return length;
    }

    /** How many pixels of the area satisfy the predicate. */
    template <typename Predicate>
    int countWhere (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
    {
        auto count = 0;
        area = area.getIntersection (image.getBounds());

        for (auto y = area.getY(); y < area.getBottom(); ++y)
            for (auto x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    /** The smallest rectangle holding every pixel of the area that satisfies
        the predicate; empty when there is none. */
    template <typename Predicate>
    juce::Rectangle<int> boundsWhere (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
    {
        juce::Rectangle<int> found;
        auto any = false;
        area = area.getIntersection (image.getBounds());

        for (auto y = area.getY(); y < area.getBottom(); ++y)
        {
            for (auto x = area.getX(); x < area.getRight(); ++x)
            {
                if (! predicate (image.getPixelAt (x, y)))
                    continue;

                const juce::Rectangle<int> pixel (x, y, 1, 1);
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }
        }

        return found;
    }

    /** The smallest rectangle holding every pixel in which the two images of
        equal size differ; empty when they are equal. */
    inline juce::Rectangle<int> differenceBounds (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> found;
        auto any = false;

        for (auto y = 0; y < a.getHeight(); ++y)
        {
            for (auto x = 0; x < a.getWidth(); ++x)
            {
                if (a.getPixelAt (x, y) == b.getPixelAt (x, y))
                    continue;

                const juce::Rectangle<int> pixel (x, y, 1, 1);
                found = any ? found.getUnion (pixel) : pixel;
                any = true;
            }
        }

        return found;
    }

    /** True when the two images have the same size and the same pixels. */
    inline bool sameImage (const juce::Image& a, const juce::Image& b)
    {
        return a.getBounds() == b.getBounds() && differenceBounds (a, b).isEmpty();
    }

    /** The largest difference of any channel of any pixel of two images of
        equal size. */
    inline int largestDifference (const juce::Image& a, const juce::Image& b)
    {
        jassert (a.getBounds() == b.getBounds());
        auto largest = 0;

        for (auto y = 0; y < a.getHeight(); ++y)
        {
            for (auto x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y);
                const auto q = b.getPixelAt (x, y);

                for (const auto d : { p.getAlpha() - q.getAlpha(), p.getRed() - q.getRed(),
                                      p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
                    largest = juce::jmax (largest, std::abs (d));
            }
        }

        return largest;
    }
}
