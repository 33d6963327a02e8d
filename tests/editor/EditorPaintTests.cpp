#include "EditorFixture.h"

#include "helpers/PixelProbe.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"
#include "style/ZVSection.h"

namespace
{
    const juce::Colour headerBand { 0xff1c1c20 };
    const juce::Colour headerRule { 0xff383838 };
    const juce::Colour meterBox { 0xff1a1a1e };
    const juce::Colour green { 0xff29ae47 };
    const juce::Colour amber { 0xffda991a };
    const juce::Colour red { 0xffcc2222 };
    const juce::Colour boostHot { 0xffda521a };

    // A row through the middle of the bar, clear of the scale labels above
    // and of the readout below.
    constexpr auto barRow = 115;
    constexpr auto barLeft = 267;

    const auto tickColour = meterBox.overlaidWith (zv::BORDER.withAlpha (0.7f));

    // The readout's right end, right of where any bar short of full width stops.
    const juce::Rectangle<int> readoutTail (437, 138, 11, 18);

    bool looksLike (juce::Colour c, juce::Colour target) { return PixelProbe::matches (c, target, 12); }
}

struct EditorPaint : public EditorFixture
{
    juce::Image render (MeterMode mode, float value)
    {
        selectMode (mode);
        Access::setMeterValue (*editor, value);
        return PixelProbe::snapshot (*editor);
    }

    /** The editor's own drawing, without its children, at its current size. */
    juce::Image ownDrawing()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (image);
            editor->paint (g);
        }
        return image;
    }

    // Writes the picture out when a test wants a look at it by hand.
    static void save (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QUORLIN_SNAPSHOT_DIR", {});

        if (folder.isEmpty())
            return;

        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (EditorPaint, BoostBarWidthAndColourFollowTheBoost)
{
    struct Case
    {
        float db;
        int fullColumns;
        juce::Colour colour;
    };
    const Case cases[] {
        { 0.0f, 0, green },
        { 3.0f, 22, green }, // 22.5 pixels: the last column is blended
        { 6.0f, 45, amber },
        { 12.0f, 90, boostHot },
        { 30.0f, 180, boostHot },
        { -2.0f, 0, green },
    };

    for (const auto& c : cases)
    {
        const auto image = render (MeterMode::Boost, c.db);
        save (image, "boost_" + juce::String (c.db));

        EXPECT_EQ (PixelProbe::runLength (image, barLeft, barRow, c.colour), c.fullColumns) << "boost " << c.db;

        const auto after = barLeft + c.fullColumns + 1;
        if (c.fullColumns < 179)
        {
            EXPECT_TRUE (PixelProbe::isAt (image, after, barRow, meterBox)) << "boost " << c.db << " at " << after;
        }
        else
        {
            EXPECT_FALSE (PixelProbe::isAt (image, 448, barRow, c.colour)) << "boost " << c.db;
        }

        // The readout is always in the value colour.
        if (c.fullColumns < 170)
        {
            EXPECT_GT (PixelProbe::countWhere (image, readoutTail, [] (juce::Colour p) { return looksLike (p, zv::VALUE); }), 0)
                << "boost " << c.db;
        }
    }
}

TEST_F (EditorPaint, LevelBarWidthAndColourFollowTheLevel)
{
    struct Case
    {
        float db;
        int fullColumns;
        juce::Colour colour;
        bool redReadout;
    };
    const Case cases[] {
        { -96.0f, 0, green, false },
        { -48.0f, 0, green, false },
        { -47.99f, 0, green, false }, // f below 0.001
        { -30.0f, 67, green, false }, // 67.5 pixels
        { -12.0f, 135, amber, false },
        { -3.5f, 166, amber, false }, // 166.875 pixels
        { -3.0f, 168, red, true }, // 168.75 pixels
        { 2.0f, 180, red, true },
    };

    for (const auto mode : { MeterMode::In, MeterMode::Out })
    {
        for (const auto& c : cases)
        {
            const auto image = render (mode, c.db);
            save (image, (mode == MeterMode::In ? "in_" : "out_") + juce::String (c.db));

            EXPECT_EQ (PixelProbe::runLength (image, barLeft, barRow, c.colour), c.fullColumns) << "level " << c.db;

            const auto after = barLeft + c.fullColumns + 1;
            if (c.fullColumns < 179)
            {
                EXPECT_TRUE (PixelProbe::isAt (image, after, barRow, meterBox)) << "level " << c.db << " at " << after;
            }

            if (c.fullColumns < 170)
            {
                const auto readoutColour = c.redReadout ? red : zv::VALUE;
                const auto otherColour = c.redReadout ? zv::VALUE : red;
                EXPECT_GT (PixelProbe::countWhere (image, readoutTail, [&] (juce::Colour p) { return looksLike (p, readoutColour); }), 0)
                    << "level " << c.db;
                EXPECT_EQ (PixelProbe::countWhere (image, readoutTail, [&] (juce::Colour p) { return looksLike (p, otherColour); }), 0)
                    << "level " << c.db;
            }
        }
    }
}

TEST_F (EditorPaint, ScalesHaveTheirFixedTicksAndLabels)
{
    const auto hasInk = [] (const juce::Image& image, juce::Rectangle<int> area) {
        return PixelProbe::countWhere (image, area, [] (juce::Colour p) { return ! PixelProbe::matches (p, meterBox, 8); }) > 0;
    };

    const auto level = render (MeterMode::In, -96.0f);
    for (const auto x : { 311, 357, 402, 425 })
    {
        // Row 82 is shared with the box's outline.
        for (auto y = 83; y < 87; ++y)
            EXPECT_TRUE (PixelProbe::isAt (level, x, y, tickColour, 1)) << "level tick at " << x << "," << y;

        EXPECT_TRUE (PixelProbe::isAt (level, x, 88, meterBox)) << "level tick ends at " << x;
        EXPECT_TRUE (PixelProbe::isAt (level, x + 3, 84, meterBox)) << "beside level tick " << x;
    }

    for (const auto labelX : { 299, 345, 390, 413 })
        EXPECT_TRUE (hasInk (level, { labelX, 88, 24, 10 })) << "level label at " << labelX;

    const auto boost = render (MeterMode::Boost, 0.0f);
    for (const auto x : { 311, 357, 402 })
        EXPECT_TRUE (PixelProbe::isAt (boost, x, 84, tickColour, 1)) << "boost tick at " << x;

    EXPECT_TRUE (PixelProbe::isAt (boost, 425, 84, meterBox));
    for (const auto labelX : { 301, 347, 392 })
        EXPECT_TRUE (hasInk (boost, { labelX, 88, 20, 10 })) << "boost label at " << labelX;
    EXPECT_FALSE (hasInk (boost, { 414, 88, 20, 10 }));
}

TEST_F (EditorPaint, ScaleLabelsMatchAReferenceDrawing)
{
    struct Label
    {
        const char* text;
        int x;
    };
    const auto expectedLabels = [] (std::initializer_list<Label> labels, int width) {
        auto image = PixelProbe::filledImage (560, 180, meterBox);
        juce::Graphics g (image);
        g.setColour (zv::LABEL);
        g.setFont (zvFont ("Arial", "Regular", 8.5f));

        for (const auto& label : labels)
            g.drawText (label.text, juce::Rectangle<int> (label.x, 88, width, 10), juce::Justification::centred, false);

        return image;
    };

    struct Case
    {
        MeterMode mode;
        float value;
        juce::Image expected;
    };
    const Case cases[] {
        { MeterMode::In, -96.0f, expectedLabels ({ { "-36", 299 }, { "-24", 345 }, { "-12", 390 }, { "-6", 413 } }, 24) },
        { MeterMode::Boost, 0.0f, expectedLabels ({ { "6", 301 }, { "12", 347 }, { "18", 392 } }, 20) },
    };

    // The labels' row, below the ticks, inside the box.
    const juce::Rectangle<int> labelRow (270, 88, 175, 10);

    for (const auto& c : cases)
    {
        Access::setMeterMode (*editor, c.mode);
        Access::setMeterValue (*editor, c.value);

        const auto own = ownDrawing();

        EXPECT_TRUE (PixelProbe::sameImage (own.getClippedImage (labelRow), c.expected.getClippedImage (labelRow)))
            << "mode " << (int) c.mode << ": "
            << PixelProbe::differenceBounds (own.getClippedImage (labelRow), c.expected.getClippedImage (labelRow)).toString();
    }
}

TEST_F (EditorPaint, InAndOutDifferOnlyInTheLabelAndTheButtons)
{
    const auto in = render (MeterMode::In, -20.0f);
    const auto out = render (MeterMode::Out, -20.0f);
    const auto boost = render (MeterMode::Boost, -20.0f);

    const auto changed = PixelProbe::differenceBounds (in, out);
    const juce::Rectangle<int> labelAndButtons (260, 44, 188, 18);

    EXPECT_FALSE (changed.isEmpty());
    EXPECT_TRUE (labelAndButtons.contains (changed)) << changed.toString();

    // The label itself changes, not only the buttons.
    EXPECT_FALSE (PixelProbe::differenceBounds (in.getClippedImage ({ 260, 44, 60, 18 }),
                                                out.getClippedImage ({ 260, 44, 60, 18 }))
                      .isEmpty());

    // BOOST has its own scale.
    EXPECT_FALSE (labelAndButtons.contains (PixelProbe::differenceBounds (in, boost)));
}

TEST_F (EditorPaint, MeterLabelNamesTheMode)
{
    // The label as it should look: white on the middle frame's band, in the
    // label font, left-aligned in its strip.
    const auto expectedLabel = [] (const juce::String& text) {
        juce::Image image (juce::Image::ARGB, 560, 180, true);
        juce::Graphics g (image);
        zvDrawSection (g, { 256, 44, 202, 132 }, {}, zv::HDR_BLUE);
        g.setColour (juce::Colours::white);
        g.setFont (zvFont ("Trebuchet MS", "Bold", 10.5f));
        g.drawText (text, juce::Rectangle<int> (260, 44, 60, 18), juce::Justification::centredLeft, false);
        return image;
    };

    struct Case
    {
        MeterMode mode;
        const char* label;
    };
    const Case cases[] { { MeterMode::In, "INPUT" }, { MeterMode::Boost, "BOOST" }, { MeterMode::Out, "OUTPUT" }, { static_cast<MeterMode> (7), "OUTPUT" } };

    // The label's strip, left of the mode buttons.
    const juce::Rectangle<int> strip (260, 44, 60, 18);

    for (const auto& c : cases)
    {
        Access::setMeterMode (*editor, c.mode);

        const auto own = ownDrawing();

        EXPECT_TRUE (PixelProbe::sameImage (own.getClippedImage (strip), expectedLabel (c.label).getClippedImage (strip)))
            << "mode " << (int) c.mode << " should read " << c.label;
    }
}

TEST_F (EditorPaint, ReadoutShowsTheFormattedValueAtTheRightOfTheBox)
{
    // The readout as it should look over the empty box: the readout font,
    // right-aligned in the strip along the box's bottom.
    const auto expectedReadout = [] (const juce::String& text) {
        auto image = PixelProbe::filledImage (560, 180, meterBox);
        juce::Graphics g (image);
        g.setColour (zv::VALUE);
        g.setFont (zvFont ("Arial", "Regular", 13.0f));
        g.drawText (text, juce::Rectangle<int> (266, 138, 182, 18), juce::Justification::centredRight, false);
        return image;
    };

    // Values that draw no bar, so only the text lies on the box. The box's
    // outline and its rounded corners are left out of the comparison.
    struct Case
    {
        MeterMode mode;
        float value;
        const char* text;
    };
    const Case cases[] { { MeterMode::Boost, 0.0f, "+0.0 dB" },
                         { MeterMode::Boost, -2.0f, "+-2.0 dB" },
                         { MeterMode::In, -96.0f, "-inf" },
                         { MeterMode::Out, -48.0f, "-inf" },
                         { MeterMode::In, -47.99f, "-48.0 dB" } };

    const juce::Rectangle<int> inside (270, 139, 175, 16);

    for (const auto& c : cases)
    {
        Access::setMeterMode (*editor, c.mode);
        Access::setMeterValue (*editor, c.value);

        const auto own = ownDrawing();

        const auto expected = expectedReadout (c.text);
        EXPECT_TRUE (PixelProbe::sameImage (own.getClippedImage (inside), expected.getClippedImage (inside)))
            << c.value << " should read " << c.text;
    }
}

TEST_F (EditorPaint, TitleAndVersionMatchAReferenceDrawing)
{
    // The title in its font at the left of the band, and the version 20
    // pixels after the title's ink as laid out from x = 0.
    auto expected = PixelProbe::filledImage (560, 180, headerBand);
    {
        const auto titleFont = zvFont ("Trebuchet MS", "Bold", 16.0f);
        juce::GlyphArrangement layout;
        layout.addCurtailedLineOfText (titleFont, "QUORLIN", 0.0f, 0.0f, 1.0e10f, false);
        const auto ink = layout.getBoundingBox (0, -1, true);

        juce::Graphics g (expected);
        g.setColour (zv::TITLE);
        g.setFont (titleFont);
        g.drawText ("QUORLIN", juce::Rectangle<int> (10, 0, 400, 40), juce::Justification::centredLeft, true);
        g.setColour (zv::LABEL.withAlpha (0.6f));
        g.setFont (zvFont ("Trebuchet MS", "Regular", 9.5f));
        g.drawText ("v1.9.0", juce::Rectangle<int> ((int) (ink.getX() + ink.getWidth()) + 20, 0, 60, 40),
                    juce::Justification::centredLeft, true);
    }

    const auto own = ownDrawing();

    // The band above its rule, left of where the logo may begin.
    const juce::Rectangle<int> textArea (0, 0, 260, 39);
    EXPECT_TRUE (PixelProbe::sameImage (own.getClippedImage (textArea), expected.getClippedImage (textArea)))
        << PixelProbe::differenceBounds (own.getClippedImage (textArea), expected.getClippedImage (textArea)).toString();
}

TEST_F (EditorPaint, HeaderTitleVersionAndFrames)
{
    const auto image = render (MeterMode::Boost, 0.0f);
    save (image, "editor_closed");

    EXPECT_TRUE (PixelProbe::isAt (image, 300, 5, headerBand));
    EXPECT_TRUE (PixelProbe::isAt (image, 300, 39, headerRule));
    EXPECT_TRUE (PixelProbe::isAt (image, 559, 39, headerRule));
    EXPECT_TRUE (PixelProbe::isAt (image, 300, 41, zv::BG));
    EXPECT_TRUE (PixelProbe::isAt (image, 2, 100, zv::BG));

    // The section frames: accent bands, panels.
    EXPECT_TRUE (PixelProbe::isAt (image, 20, 50, zv::HDR_RED));
    EXPECT_TRUE (PixelProbe::isAt (image, 327, 50, zv::HDR_BLUE));
    EXPECT_TRUE (PixelProbe::isAt (image, 467, 50, zv::HDR_GREEN));
    EXPECT_TRUE (PixelProbe::isAt (image, 128, 65, zv::SECTION_BG));
    EXPECT_TRUE (PixelProbe::isAt (image, 300, 170, zv::SECTION_BG));
    EXPECT_TRUE (PixelProbe::isAt (image, 300, 120, meterBox));

    // Text really is drawn: the system found faces for the fonts asked for.
    const auto isTitleInk = [] (juce::Colour p) { return p.getRed() > 240 && p.getGreen() > 240 && p.getBlue() > 240; };
    const auto title = PixelProbe::boundsWhere (image, { 0, 0, 200, 39 }, isTitleInk);
    ASSERT_FALSE (title.isEmpty());
    EXPECT_GE (title.getX(), 10);
    EXPECT_GT (title.getWidth(), 40);
    EXPECT_GT (title.getHeight(), 8);

    // The version sits about 10 pixels after the title's ink (it is placed
    // 20 after the title's width measured from x = 0, and the title starts at 10).
    const auto isVersionInk = [] (juce::Colour p) { return p.getRed() > 60 && p.getRed() < 200; };
    const auto version = PixelProbe::boundsWhere (image, { title.getRight(), 0, 200 - title.getRight(), 39 }, isVersionInk);
    ASSERT_FALSE (version.isEmpty());
    EXPECT_GE (version.getX() - title.getRight(), 7);
    EXPECT_LE (version.getX() - title.getRight(), 14);

    const auto isWhite = [] (juce::Colour p) { return p.getRed() > 200 && p.getGreen() > 200 && p.getBlue() > 200; };
    for (const auto& area : { juce::Rectangle<int> (260, 44, 60, 18), juce::Rectangle<int> (4, 44, 248, 18),
                              juce::Rectangle<int> (462, 44, 94, 18) })
        EXPECT_GT (PixelProbe::countWhere (image, area, isWhite), 0) << area.toString();
}

TEST_F (EditorPaint, LogoIsDrawnWhiteInsideItsRectangle)
{
    const auto image = render (MeterMode::Boost, 0.0f);

    // Everything in the band between the version text and the PRESETS button
    // that is not the band itself belongs to the logo.
    const juce::Rectangle<int> gap (200, 0, 268, 39);
    const auto ink = PixelProbe::boundsWhere (image, gap, [] (juce::Colour p) { return p != headerBand; });
    const juce::Rectangle<int> logo (272, 13, 180, 14);

    EXPECT_TRUE (logo.contains (ink)) << ink.toString();
    EXPECT_LE (ink.getX(), 274);
    EXPECT_GE (ink.getRight(), 450);
    EXPECT_LE (ink.getY(), 14);
    EXPECT_GE (ink.getBottom(), 24);

    // White through the alpha: the strongest pixels are white, and every
    // pixel is a mix of white and the band.
    EXPECT_GT (PixelProbe::countWhere (image, logo, [] (juce::Colour p) { return PixelProbe::matches (p, juce::Colours::white, 3); }), 20);
    EXPECT_EQ (PixelProbe::countWhere (image, logo, [] (juce::Colour p) {
                   const auto mix = (float) (p.getRed() - headerBand.getRed()) / (float) (255 - headerBand.getRed());
                   return ! PixelProbe::matches (p, headerBand.interpolatedWith (juce::Colours::white, mix), 3);
               }),
               0);
}

TEST_F (EditorPaint, HeaderSpansTheWindowWithThePanelOpen)
{
    togglePresets();
    ASSERT_EQ (editor->getWidth(), 760);

    const auto snapshot = PixelProbe::snapshot (*editor);
    save (snapshot, "editor_open");
    EXPECT_EQ (snapshot.getWidth(), 760);

    // The panel covers the strip, so the editor's own drawing is looked at
    // without its children.
    const auto own = ownDrawing();

    for (const auto x : { 0, 300, 559, 560, 700, 759 })
    {
        // Row 5 lies above the title, the version and the logo.
        EXPECT_TRUE (PixelProbe::isAt (own, x, 5, headerBand)) << "band at " << x;
        EXPECT_TRUE (PixelProbe::isAt (own, x, 39, headerRule)) << "rule at " << x;
    }

    // Everything else keeps its place: right of the frames it is background.
    EXPECT_TRUE (PixelProbe::isAt (own, 700, 100, zv::BG));
    EXPECT_TRUE (PixelProbe::isAt (own, 600, 45, zv::BG));
    EXPECT_TRUE (PixelProbe::isAt (own, 467, 50, zv::HDR_GREEN));

    // The drawing at 560 and at 760 agree left of the strip.
    togglePresets();
    const auto closedOwn = ownDrawing();
    // The stretched logo may round a unit differently on a wider image.
    EXPECT_LE (PixelProbe::largestDifference (closedOwn, own.getClippedImage ({ 0, 0, 560, 180 })), 1);
}

TEST_F (EditorPaint, KnobsDrawTheirDialsAndValues)
{
    const auto image = render (MeterMode::Boost, 0.0f);

    // The sensitivity knob (168, 68, 80, 102): its dial centre is (208, 118),
    // radius 32; the default 5 of 1..10 puts the value at 4/9 of the sweep.
    constexpr auto pi = juce::MathConstants<float>::pi;
    const auto at = [] (float angle) {
        return juce::Point<int> ((int) std::floor (208.0f + 32.0f * std::sin (angle)),
                                 (int) std::floor (118.0f - 32.0f * std::cos (angle)));
    };

    const auto lit = at (1.4f * pi);
    const auto unlit = at (2.6f * pi);
    EXPECT_TRUE (PixelProbe::isAt (image, lit.x, lit.y, zv::KNOB_ARC, 2)) << image.getPixelAt (lit.x, lit.y).toDisplayString (true);
    EXPECT_TRUE (PixelProbe::isAt (image, unlit.x, unlit.y, zv::KNOB_TRACK, 2)) << image.getPixelAt (unlit.x, unlit.y).toDisplayString (true);
    EXPECT_TRUE (PixelProbe::isAt (image, 208, 128, zv::KNOB_BODY, 1));

    // Caption and value text of every knob.
    for (const auto knobX : { 8, 88, 168 })
    {
        EXPECT_GT (PixelProbe::countWhere (image, { knobX, 68, 80, 14 }, [] (juce::Colour p) { return looksLike (p, zv::LABEL); }), 0) << knobX;
        EXPECT_GT (PixelProbe::countWhere (image, { knobX + 10, 154, 60, 16 }, [] (juce::Colour p) { return looksLike (p, zv::VALUE); }), 0) << knobX;
    }
}
