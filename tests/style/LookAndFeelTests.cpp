/*
 * Draws with ZulvaneLAF into off-screen images and compares single pixels with the palette. For
 * the dial, renderDial() calls the drawing method directly on an area of chosen size, and
 * pixelAt() turns a distance and an angle into the pixel to probe; other tests take a snapshot of
 * a whole component, so that its own painting and layout run too. The sample positions rest on the
 * dial's geometry in an 80 x 72 area, so a change to its radii or pointer moves them.
 */
#include <gtest/gtest.h>

#include "helpers/PixelProbe.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"
#include "style/ZulvaneLAF.h"

#include <cmath>

namespace
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    // The framework's default rotary range, which the knobs keep.
    constexpr auto startAngle = 1.2f * pi;
    constexpr auto endAngle = 2.8f * pi;

    // Opaque black marks what was not painted: a pixel equal to it counts as untouched.
    const juce::Colour backdrop { 0xff000000 };

    // sliderPos is the fraction of the sweep from 0 to 1. The slider is passed along but neither
    // sized nor given a value, so the picture depends on the arguments.
    juce::Image renderDial (ZulvaneLAF& laf, juce::Slider& slider, int width, int height, float sliderPos)
    {
        auto image = PixelProbe::filledImage (width, height, backdrop);
        juce::Graphics g (image);
        laf.drawRotarySlider (g, 0, 0, width, height, sliderPos, startAngle, endAngle, slider);
        return image;
    }

    // The pixel under the point at the given distance from the dial centre
    // (40, 36) of an 80 x 72 area, in the direction angle clockwise from 12 o'clock.
    juce::Point<int> pixelAt (float radius, float angle)
    {
        // y grows downwards, so the cosine is subtracted. At radius 12.5 and angle 0 the point is
        // (40, 23.5), which floor puts in pixel (40, 23).
        const auto x = 40.0f + radius * std::sin (angle);
        const auto y = 36.0f - radius * std::cos (angle);
        return { (int) std::floor (x), (int) std::floor (y) };
    }

    bool isWhitish (juce::Colour c)
    {
        // White at alpha 0.9 gives about 229 per channel even over black, so 200 leaves room for
        // rounding and soft edges.
        return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200;
    }
}

TEST (ZulvaneLAF, SetsTheFourteenPaletteColoursAndKeepsTheRest)
{
    ZulvaneLAF laf;
    juce::LookAndFeel_V4 base;

    struct Case
    {
        int id;
        juce::Colour expected;
    };
    const Case cases[] {
        { juce::Slider::rotarySliderFillColourId, zv::KNOB_ARC },
        { juce::Slider::rotarySliderOutlineColourId, zv::KNOB_TRACK },
        { juce::Slider::textBoxTextColourId, zv::VALUE },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Label::textColourId, zv::LABEL },
        { juce::ComboBox::backgroundColourId, zv::SECTION_BG },
        { juce::ComboBox::textColourId, zv::VALUE },
        { juce::ComboBox::outlineColourId, zv::BORDER },
        { juce::ComboBox::arrowColourId, zv::LABEL },
        { juce::PopupMenu::backgroundColourId, zv::SECTION_BG },
        { juce::PopupMenu::textColourId, zv::LABEL },
        { juce::PopupMenu::highlightedBackgroundColourId, zv::KNOB_ARC },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
    };

    for (const auto& c : cases)
        EXPECT_EQ (laf.findColour (c.id).getARGB(), c.expected.getARGB()) << "colour id 0x" << juce::String::toHexString (c.id);

    // The casts give the list one element type, as each id comes from a different enum.
    for (const auto id : { (int) juce::TextButton::buttonColourId, (int) juce::ListBox::backgroundColourId,
                           (int) juce::TextEditor::backgroundColourId, (int) juce::ResizableWindow::backgroundColourId })
        EXPECT_EQ (laf.findColour (id).getARGB(), base.findColour (id).getARGB()) << "colour id 0x" << juce::String::toHexString (id);
}

TEST (ZulvaneLAF, ComboBoxFontIsArialBold)
{
    ZulvaneLAF laf;
    juce::ComboBox box;

    const auto font = laf.getComboBoxFont (box);
    EXPECT_EQ (font.getTypefaceName(), "Arial");
    EXPECT_EQ (font.getTypefaceStyle(), "Bold");
    EXPECT_FLOAT_EQ (font.getHeight(), 9.5f);
}

TEST (ZulvaneLAF, PlaceholderTextUsesTheLabelColourAndTheVirtualFont)
{
    // A subclass's font must be used, so a big font here shows as taller ink.
    struct BigFontLAF : public ZulvaneLAF
    {
        juce::Font getComboBoxFont (juce::ComboBox&) override { return zvFont ("Arial", "Bold", 28.0f); }
    };

    // The box has no items and no selection, so it shows the placeholder. The result holds the
    // bounds of the ink, its pixel count and the brightest red value.
    const auto inkOf = [] (ZulvaneLAF& laf) {
        juce::ComboBox box;
        box.setTextWhenNothingSelected ("Pick one");
        box.setLookAndFeel (&laf);
        box.setSize (160, 40);

        const auto image = PixelProbe::snapshot (box);
        box.setLookAndFeel (nullptr);

        // The text's label spans the box but for the arrow zone at the right.
        const juce::Rectangle<int> textArea (0, 0, 125, 40);
        // Grey ink, as the label colour blended over the box.
        const auto isInk = [] (juce::Colour c) { return c.getRed() > 0x60 && std::abs (c.getRed() - c.getBlue()) < 12; };
        auto brightest = 0;
        // countWhere() serves as a loop over the pixels here: the predicate records the maximum
        // and returns false, and the count is ignored.
        PixelProbe::countWhere (image, textArea, [&] (juce::Colour c) { brightest = juce::jmax (brightest, (int) c.getRed()); return false; });

        return std::make_tuple (PixelProbe::boundsWhere (image, textArea, isInk),
                                PixelProbe::countWhere (image, textArea, isInk),
                                brightest);
    };

    ZulvaneLAF laf;
    BigFontLAF bigLaf;

    const auto [normalInk, normalCount, normalBrightest] = inkOf (laf);
    const auto [bigInk, bigCount, bigBrightest] = inkOf (bigLaf);

    EXPECT_GT (normalCount, 0);
    // Small glyphs may cover no pixel fully and stay darker than the label colour, so there is
    // just an upper limit.
    EXPECT_LE (normalBrightest, zv::LABEL.getRed() + 2);
    EXPECT_NEAR (bigBrightest, zv::LABEL.getRed(), 2); // big glyphs have fully covered pixels
    EXPECT_GT (bigCount, normalCount);
    EXPECT_GT (bigInk.getHeight(), normalInk.getHeight() + 6);
}

TEST (ZulvaneLAF, DialTrackAndValueArcFollowThePosition)
{
    ZulvaneLAF laf;
    juce::Slider slider;

    constexpr auto radius = 32.0f;
    for (const auto sliderPos : { 0.0f, 0.5f, 1.0f })
    {
        const auto image = renderDial (laf, slider, 80, 72, sliderPos);
        // At 0.5 this is 1.2 pi + 0.5 x 1.6 pi = 2 pi, straight up.
        const auto valueAngle = startAngle + sliderPos * (endAngle - startAngle);

        // Samples along the track, kept clear of the arc's ends and caps.
        for (auto step = 1; step < 16; ++step)
        {
            const auto angle = startAngle + (endAngle - startAngle) * (float) step / 16.0f;

            // Samples are 0.1 pi, about 0.31, apart. At position 0.5 step 8 falls on the value
            // angle and is skipped; at 0 and 1 the nearest is one step away and none is.
            if (std::abs (angle - valueAngle) < 0.15f)
                continue;

            const auto p = pixelAt (radius, angle);
            const auto expected = angle < valueAngle ? zv::KNOB_ARC : zv::KNOB_TRACK;

            EXPECT_TRUE (PixelProbe::isAt (image, p.x, p.y, expected, 2))
                << "sliderPos " << sliderPos << " angle/pi " << angle / pi << " at " << p.x << "," << p.y
                << " got " << image.getPixelAt (p.x, p.y).toDisplayString (true);
        }

        // The gap of 0.4 pi at the bottom, and the ring of background between
        // the body and the arcs.
        const auto bottom = pixelAt (radius, pi);
        EXPECT_TRUE (PixelProbe::isAt (image, bottom.x, bottom.y, backdrop)) << "sliderPos " << sliderPos;

        for (const auto angle : { 0.25f * pi, 0.75f * pi, 1.25f * pi, 1.75f * pi })
        {
            const auto p = pixelAt (25.0f, angle);
            EXPECT_TRUE (PixelProbe::isAt (image, p.x, p.y, backdrop)) << "sliderPos " << sliderPos;
        }

        // Inside the body, away from the pointer.
        const auto body = pixelAt (14.0f, valueAngle + pi);
        EXPECT_TRUE (PixelProbe::isAt (image, body.x, body.y, zv::KNOB_BODY, 1)) << "sliderPos " << sliderPos;

        // The pointer bar lies between 7.5 and 17.8 pixels out along the value angle.
        const auto tip = pixelAt (12.5f, valueAngle);
        EXPECT_TRUE (isWhitish (image.getPixelAt (tip.x, tip.y)))
            << "sliderPos " << sliderPos << " got " << image.getPixelAt (tip.x, tip.y).toDisplayString (true);
    }
}

TEST (ZulvaneLAF, PointerPointsStraightUpAtHalfRange)
{
    ZulvaneLAF laf;
    juce::Slider slider;

    const auto image = renderDial (laf, slider, 80, 72, 0.5f);

    // The bar is 3 wide around x = 40: pixels 39 and 40 are fully covered,
    // white at alpha 0.9 over the body, from y = 36 - 17.84 to 36 - 7.52.
    const auto pointer = zv::KNOB_BODY.overlaidWith (juce::Colours::white.withAlpha (0.9f));

    // The bar's ends fall at 18.16 and 28.48, so rows 18 and 28 are covered in part; 19 to 27 are
    // covered fully and have the exact blend.
    for (auto y = 19; y <= 27; ++y)
    {
        EXPECT_TRUE (PixelProbe::isAt (image, 39, y, pointer, 2)) << "y " << y;
        EXPECT_TRUE (PixelProbe::isAt (image, 40, y, pointer, 2)) << "y " << y;
    }

    // Below the centre and well to both sides there is body colour, so the bar points one way.
    for (const auto& p : { juce::Point<int> { 40, 46 }, juce::Point<int> { 30, 36 }, juce::Point<int> { 49, 36 } })
        EXPECT_TRUE (PixelProbe::isAt (image, p.x, p.y, zv::KNOB_BODY, 1)) << p.x << "," << p.y;
}

TEST (ZulvaneLAF, DisabledOrRecolouredSliderDrawsTheSameDial)
{
    ZulvaneLAF laf;

    // The callable runs last and is the one difference between the pictures. With no text box the
    // dial gets the full 80 x 72.
    const auto render = [&laf] (auto&& configure) {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&laf);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.3, juce::dontSendNotification);
        slider.setSize (80, 72);
        configure (slider);

        const auto image = PixelProbe::snapshot (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    };

    const auto enabled = render ([] (juce::Slider&) {});
    const auto disabled = render ([] (juce::Slider& s) { s.setEnabled (false); });
    const auto recoloured = render ([] (juce::Slider& s) {
        s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::blue);
        s.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::green);
    });

    // Makes sure an arc was drawn at all, as two blank pictures would be equal too.
    EXPECT_GT (PixelProbe::countWhere (enabled, enabled.getBounds(),
                                       [] (juce::Colour c) { return PixelProbe::matches (c, zv::KNOB_ARC, 2); }),
               20);
    // Equality to the pixel means no dimming when disabled, and arcs in palette colours, not in
    // the blue and green set on the slider.
    EXPECT_TRUE (PixelProbe::sameImage (enabled, disabled));
    EXPECT_TRUE (PixelProbe::sameImage (enabled, recoloured));
}

TEST (ZulvaneLAF, TinyAreaDrawsNoDial)
{
    ZulvaneLAF laf;
    juce::Slider slider;

    // 8 pixels draws nothing and 12 draws arcs, so the limit lies from 8 up to below 12. A
    // position of 0.7 would show both arc colours if a dial were drawn.
    for (const auto size : { 8, 6, 1 })
    {
        const auto image = renderDial (laf, slider, size, size, 0.7f);
        EXPECT_EQ (PixelProbe::countWhere (image, image.getBounds(),
                                           [] (juce::Colour c) { return c != backdrop; }),
                   0)
            << "size " << size;
    }

    // Just above the limit the arcs appear.
    const auto image = renderDial (laf, slider, 12, 12, 1.0f);
    EXPECT_GT (PixelProbe::countWhere (image, image.getBounds(), [] (juce::Colour c) { return c != backdrop; }), 0);
}
