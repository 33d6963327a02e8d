#pragma once

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

/** Compares renders with PNG files kept beside the tests, pixel for pixel.

    With QUORLIN_UPDATE_REFERENCES set in the environment the render is
    written as the new reference instead. On a mismatch the render and a
    picture of the differing pixels (red on a dimmed copy of the reference)
    are written into the failure folder, and the message says where. */
namespace ReferenceImage
{
    inline bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::FileOutputStream out (file);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }

    /** Every differing pixel in red over the reference at a third of its brightness. */
    inline juce::Image differenceImage (const juce::Image& expected, const juce::Image& actual)
    {
        const auto width = juce::jmax (expected.getWidth(), actual.getWidth());
        const auto height = juce::jmax (expected.getHeight(), actual.getHeight());
        juce::Image diff (juce::Image::ARGB, width, height, true);

        for (auto y = 0; y < height; ++y)
        {
            for (auto x = 0; x < width; ++x)
            {
                const auto inBoth = x < expected.getWidth() && y < expected.getHeight()
                                    && x < actual.getWidth() && y < actual.getHeight();

                if (inBoth && expected.getPixelAt (x, y) == actual.getPixelAt (x, y))
                    diff.setPixelAt (x, y, expected.getPixelAt (x, y).withMultipliedBrightness (0.33f).withAlpha (1.0f));
                else
                    diff.setPixelAt (x, y, juce::Colours::red);
            }
        }

        return diff;
    }

    inline int countDifferences (const juce::Image& expected, const juce::Image& actual)
    {
        auto count = 0;

        for (auto y = 0; y < expected.getHeight(); ++y)
            for (auto x = 0; x < expected.getWidth(); ++x)
                if (expected.getPixelAt (x, y) != actual.getPixelAt (x, y))
                    ++count;

        return count;
    }

    /** Succeeds when actual has exactly the size and pixels of folder/name.png. */
    inline ::testing::AssertionResult matches (const juce::Image& actual, const juce::File& folder,
                                               const juce::String& name, const juce::File& failureFolder)
    {
        const auto file = folder.getChildFile (name + ".png");

        if (juce::SystemStats::getEnvironmentVariable ("QUORLIN_UPDATE_REFERENCES", {}).isNotEmpty())
        {
            if (writePng (actual, file))
                return ::testing::AssertionSuccess();

            return ::testing::AssertionFailure() << "could not write " << file.getFullPathName();
        }

        // Decoded straight from the file, not through the image cache, so a
        // rewritten reference is always read afresh.
        const auto expected = juce::PNGImageFormat::loadFrom (file);

        if (! expected.isValid())
            return ::testing::AssertionFailure() << "no reference image " << file.getFullPathName()
                                                 << " (run with QUORLIN_UPDATE_REFERENCES=1 to make it)";

        const auto sameSize = expected.getBounds() == actual.getBounds();
        const auto differing = sameSize ? countDifferences (expected, actual) : -1;

        if (differing == 0)
            return ::testing::AssertionSuccess();

        const auto actualFile = failureFolder.getChildFile (name + "-actual.png");
        const auto diffFile = failureFolder.getChildFile (name + "-diff.png");
        writePng (actual.convertedToFormat (juce::Image::ARGB), actualFile);
        writePng (differenceImage (expected, actual), diffFile);

        auto failure = ::testing::AssertionFailure();

        if (sameSize)
            failure << differing << " of " << expected.getWidth() * expected.getHeight() << " pixels differ from ";
        else
            failure << "size " << actual.getWidth() << " x " << actual.getHeight() << " differs from "
                    << expected.getWidth() << " x " << expected.getHeight() << " of ";

        return failure << file.getFullPathName() << "; the render is " << actualFile.getFullPathName()
                       << ", the differences are " << diffFile.getFullPathName();
    }
}
