/*
 * Checks the palette's colour values and, pixel by pixel, what zvDrawSection paints: a panel with
 * an outline, a coloured band 18 rows high and a title. drawFrame paints one section into a fresh
 * image, and the tests then sample single pixels, count bright ones or compare the band with a
 * reference. The last test draws for itself, because it needs the Graphics context afterwards.
 */
#include "PixelChecks.h"

#include "style/ZVFonts.h"
#include "style/ZVPalette.h"
#include "style/ZVSection.h"

namespace StateTest
{
    namespace
    {
        const juce::Rectangle<int> frame { 4, 44, 248, 132 };

        juce::Image drawFrame (juce::Rectangle<int> bounds, const juce::String& title, juce::Colour accent)
        {
            juce::Image image (juce::Image::ARGB, 300, 200, true);
            juce::Graphics g (image);
            // The opaque fill gives half-covered edge pixels a known colour to blend with.
            g.fillAll (zv::BG);
            zvDrawSection (g, bounds, title, accent);
            return image;
        }
    }

    TEST (Palette, HoldsTheSixteenOpaqueColours)
    {
        struct Case
        {
            const char* name;
            juce::Colour colour;
            uint32_t argb;
        };

        const Case cases[] = {
            { "BG", zv::BG, 0xff232326 },
            { "SECTION_BG", zv::SECTION_BG, 0xff2c2c30 },
            { "BORDER", zv::BORDER, 0xff484848 },
            { "KNOB_TRACK", zv::KNOB_TRACK, 0xff3c3c40 },
            { "KNOB_ARC", zv::KNOB_ARC, 0xffcc2222 },
            { "KNOB_BODY", zv::KNOB_BODY, 0xff424246 },
            { "KNOB_RING", zv::KNOB_RING, 0xff5a5a5e },
            { "LABEL", zv::LABEL, 0xffbbbbbb },
            { "VALUE", zv::VALUE, 0xffffaa00 },
            { "TITLE", zv::TITLE, 0xffffffff },
            { "HDR_BLUE", zv::HDR_BLUE, 0xff2266bb },
            { "HDR_RED", zv::HDR_RED, 0xffbb2222 },
            { "HDR_CYAN", zv::HDR_CYAN, 0xff228899 },
            { "HDR_AMBER", zv::HDR_AMBER, 0xffbb7700 },
            { "HDR_PURPLE", zv::HDR_PURPLE, 0xff7733aa },
            { "HDR_GREEN", zv::HDR_GREEN, 0xff337733 },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (c.colour.getARGB(), c.argb) << c.name;
            EXPECT_TRUE (c.colour.isOpaque()) << c.name;
        }
    }

    TEST (SectionFrame, PaintsPanelOutlineAndBandWithOnlyTopCornersRounded)
    {
        const auto image = drawFrame (frame, "CONTROLS", zv::HDR_RED);
        const auto x = frame.getX(), y = frame.getY(), right = frame.getRight(), bottom = frame.getBottom();
        // Row 124 is well below the band, which covers rows 44 to 61, and clear of the corners.
        const auto midX = frame.getCentreX(), midY = y + 80;

        EXPECT_TRUE (colourNear (image.getPixelAt (x + 20, midY), zv::SECTION_BG)) << "panel";
        EXPECT_TRUE (colourNear (image.getPixelAt (midX, bottom - 5), zv::SECTION_BG)) << "panel";
        EXPECT_TRUE (colourNear (image.getPixelAt (midX, y + 18), zv::SECTION_BG)) << "panel just below the band";

        // The one-pixel outline is centred on the frame's edge: half of it falls
        // on the panel's outer pixels, half on the pixels outside.
        EXPECT_TRUE (colourNear (image.getPixelAt (x, midY), halfway (zv::SECTION_BG, zv::BORDER), 8)) << "left outline";
        // The outer half mixes with BG instead of SECTION_BG: blue 0x26 and 0x48 meet at 0x37. The
        // tolerance of 8 leaves room for rounding.
        EXPECT_TRUE (colourNear (image.getPixelAt (x - 1, midY), halfway (zv::BG, zv::BORDER), 8)) << "left outline, outside";
        EXPECT_TRUE (colourNear (image.getPixelAt (right - 1, midY), halfway (zv::SECTION_BG, zv::BORDER), 8)) << "right outline";
        EXPECT_TRUE (colourNear (image.getPixelAt (midX, bottom - 1), halfway (zv::SECTION_BG, zv::BORDER), 8)) << "bottom outline";
        EXPECT_TRUE (colourNear (image.getPixelAt (x - 3, midY), zv::BG)) << "outside";

        // The band covers the top 18 rows, over the outline.
        for (const auto& p : { juce::Point<int> (x + 6, y), juce::Point<int> (midX, y), juce::Point<int> (x + 6, y + 9),
                               juce::Point<int> (x, y + 9), juce::Point<int> (right - 1, y + 9), juce::Point<int> (midX, y + 17) })
            EXPECT_TRUE (colourNear (image.getPixelAt (p.x, p.y), zv::HDR_RED)) << "band at " << p.x << ", " << p.y;

        // Lower corners squared off, upper corners rounded.
        EXPECT_TRUE (colourNear (image.getPixelAt (x, y + 17), zv::HDR_RED)) << "lower left corner";
        EXPECT_TRUE (colourNear (image.getPixelAt (right - 1, y + 17), zv::HDR_RED)) << "lower right corner";
        // HDR_RED has 187 in its red channel, so these pixels must stay below 127. A square corner
        // would show the full 187, while a rounded one lets the dark colours behind it through.
        EXPECT_LT (image.getPixelAt (x, y).getRed(), zv::HDR_RED.getRed() - 60) << "upper left corner";
        EXPECT_LT (image.getPixelAt (right - 1, y).getRed(), zv::HDR_RED.getRed() - 60) << "upper right corner";
        // In a negative check the wide tolerance is the stricter choice: even a rough likeness to
        // the band's red fails.
        EXPECT_FALSE (colourNear (image.getPixelAt (x, y + 18), zv::HDR_RED, 40)) << "below the band";

        // The white title sits in the band.
        EXPECT_GT (countBrightPixels (image, { x, y, frame.getWidth(), 18 }, 0xe0), 10);
        // The threshold drops to 0x60, still above the outline's highest channel, 0x48. Panel and
        // outline do not count, but a faint trace of the title below the band would.
        EXPECT_EQ (countBrightPixels (image, { x, y + 18, frame.getWidth(), frame.getHeight() - 18 }, 0x60), 0);
    }

    TEST (SectionFrame, EmptyTitlePaintsNoText)
    {
        const auto image = drawFrame (frame, {}, zv::HDR_BLUE);
        EXPECT_EQ (countBrightPixels (image, { 0, 0, 300, 200 }, 0x90), 0);
        EXPECT_TRUE (colourNear (image.getPixelAt (frame.getCentreX(), frame.getY() + 9), zv::HDR_BLUE));
    }

    TEST (SectionFrame, LongTitleIsNotShortened)
    {
        const juce::Rectangle<int> narrow { 10, 10, 40, 60 };
        const juce::String title ("A TITLE FAR WIDER THAN ITS BAND");
        const auto image = drawFrame (narrow, title, zv::HDR_GREEN);

        // Builds the expected picture by painting the section without a title and drawing the text
        // separately, so only the ellipsis setting differs between the two calls. drawFrame makes
        // a new image each time, which leaves the one under test untouched.
        const auto reference = [&] (bool ellipsis) {
            auto expected = drawFrame (narrow, {}, zv::HDR_GREEN);
            juce::Graphics g (expected);
            g.setColour (juce::Colours::white);
            g.setFont (zvFont ("Trebuchet MS", "Bold", 10.5f));
            g.drawText (title, narrow.withHeight (18), juce::Justification::centred, ellipsis);
            return expected;
        };

        const auto sameBand = [&] (const juce::Image& other) {
            // The band's rows, 10 to 27, are compared over the full image width, so text running
            // out past the 40-pixel band would show up too.
            for (int py = narrow.getY(); py < narrow.getY() + 18; ++py)
                for (int px = 0; px < 300; ++px)
                    if (image.getPixelAt (px, py) != other.getPixelAt (px, py))
                        return false;

            return true;
        };

        EXPECT_TRUE (sameBand (reference (false)));
        // This proves that the title really is too wide. For one that fits, the ellipsis setting
        // would change nothing and the check above would say little.
        EXPECT_FALSE (sameBand (reference (true)));
    }

    TEST (SectionFrame, LeavesWhiteAndTheTitleFontInTheContext)
    {
        juce::Image image (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (image);
        // Starting from another colour and font means that white and the title font can only come
        // from zvDrawSection. Code that draws next inherits both unless it sets its own.
        g.setColour (zv::HDR_GREEN);
        g.setFont (zvFont ("Arial", "Regular", 20.0f));

        zvDrawSection (g, frame, "CONTROLS", zv::HDR_RED);

        EXPECT_EQ (g.getCurrentFont(), zvFont ("Trebuchet MS", "Bold", 10.5f));
        EXPECT_EQ (g.getCurrentFont().getTypefaceName(), "Trebuchet MS");
        EXPECT_EQ (g.getCurrentFont().getTypefaceStyle(), "Bold");
        EXPECT_EQ (g.getCurrentFont().getHeight(), 10.5f);

        // The square lies to the right of the frame, which ends at x 252, so the pixel shows the
        // colour left in the context and nothing the section painted.
        g.fillRect (280, 10, 4, 4);
        EXPECT_TRUE (colourNear (image.getPixelAt (281, 11), juce::Colours::white));
    }
}
