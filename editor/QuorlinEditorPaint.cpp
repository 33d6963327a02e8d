#include "QuorlinEditor.h"

#include "QuorlinPaintHelpers.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"

#include <BinaryData.h>

namespace
{
    const juce::Colour headerBand   { 0xff1c1c20 };
    const juce::Colour headerRule   { 0xff383838 };
    const juce::Colour meterBox     { 0xff1a1a1e };
    const juce::Colour meterGreen   { 0xff29ae47 };
    const juce::Colour meterAmber   { 0xffda991a };
    const juce::Colour meterRed     { 0xffcc2222 };
    const juce::Colour boostHot     { 0xffda521a };

    constexpr auto barWidthMax = 180.0f;

    struct ScaleMark
    {
        int db;
        int tickX;
        int labelX;
    };

    void paintHeader (juce::Graphics& g, int width)
    {
        g.setColour (headerBand);
        g.fillRect (0, 0, width, 40);

        g.setColour (headerRule);
        g.fillRect (0, 39, width, 1);

        const auto titleFont = zvFont ("Trebuchet MS", "Bold", 16.0f);
        const juce::String title ("QUORLIN");

        g.setColour (zv::TITLE);
        g.setFont (titleFont);
        g.drawText (title, juce::Rectangle<int> (10, 0, 400, 40), juce::Justification::centredLeft, true);

        // The version follows the title's measured ink, whatever face the
        // system found for the title font.
        juce::GlyphArrangement titleLayout;
        titleLayout.addCurtailedLineOfText (titleFont, title, 0.0f, 0.0f, 1.0e10f, false);
        const auto titleInk = titleLayout.getBoundingBox (0, -1, true);
        const auto versionX = (int) (titleInk.getX() + titleInk.getWidth()) + 20;

        g.setColour (zv::LABEL.withAlpha (0.6f));
        g.setFont (zvFont ("Trebuchet MS", "Regular", 9.5f));
        g.drawText ("v1.9.0", juce::Rectangle<int> (versionX, 0, 60, 40), juce::Justification::centredLeft, true);
    }

    void paintLogo (juce::Graphics& g)
    {
        // The cache keys the decoded image by the data's address, so only the
        // first paint decodes the PNG.
        const auto logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

        if (! logo.isValid())
            return;

        const auto area = quorlinLogoBounds (logo.getWidth(), logo.getHeight());

        // Only the image's alpha counts: the wordmark is always drawn white.
        g.setColour (juce::Colours::white);
        g.drawImage (logo, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                     0, 0, logo.getWidth(), logo.getHeight(), true);
    }

    void paintBar (juce::Graphics& g, float width, juce::Colour colour)
    {
        if (! (width > 0.0f))
            return;

        g.setColour (colour);
        g.fillRoundedRectangle (267.0f, 83.0f, width, 72.0f, 2.0f);
    }

    template <size_t numMarks>
    void paintScale (juce::Graphics& g, const ScaleMark (&marks)[numMarks], int labelWidth)
    {
        g.setFont (zvFont ("Arial", "Regular", 8.5f));

        for (const auto& mark : marks)
        {
            g.setColour (zv::BORDER.withAlpha (0.7f));
            g.fillRect (mark.tickX, 82, 1, 5);

            g.setColour (zv::LABEL);
            g.drawText (juce::String (mark.db), juce::Rectangle<int> (mark.labelX, 88, labelWidth, 10),
                        juce::Justification::centred, false);
        }
    }

    void paintReadout (juce::Graphics& g, const juce::String& text, juce::Colour colour)
    {
        g.setColour (colour);
        g.setFont (zvFont ("Arial", "Regular", 13.0f));
        g.drawText (text, juce::Rectangle<int> (266, 138, 182, 18), juce::Justification::centredRight, false);
    }

    // The bar runs linearly from -48 dB at its left edge to 0 dB at full width.
    float levelBarWidth (float levelDb)
    {
        if (levelDb > 0.0f)
            return barWidthMax;

        if (levelDb < -48.0f)
            return 0.0f;

        const auto fraction = (levelDb + 48.0f) / 48.0f;
        return fraction <= 0.001f ? 0.0f : fraction * barWidthMax;
    }

    // The bar runs linearly from 0 dB at its left edge to 24 dB at full width.
    float boostBarWidth (float boostDb)
    {
        const auto fraction = boostDb / 24.0f;

        if (fraction > 1.0f)
            return barWidthMax;

        // Covers a negative boost, too.
        if (fraction <= 0.001f)
            return 0.0f;

        return fraction * barWidthMax;
    }

    void paintLevelMeter (juce::Graphics& g, float levelDb)
    {
        const auto colour = levelDb < -12.0f ? meterGreen
                          : levelDb < -3.0f  ? meterAmber
                                             : meterRed;
        paintBar (g, levelBarWidth (levelDb), colour);

        // Fixed pixels, not the bar's mapping: -36 dB has its tick at 311
        // although the bar reaches it at 312.
        static constexpr ScaleMark marks[] { { -36, 311, 299 }, { -24, 357, 345 }, { -12, 402, 390 }, { -6, 425, 413 } };
        paintScale (g, marks, 24);

        paintReadout (g, quorlinLevelReadout (levelDb), levelDb >= -3.0f ? meterRed : zv::VALUE);
    }

    void paintBoostMeter (juce::Graphics& g, float boostDb)
    {
        const auto colour = boostDb < 6.0f  ? meterGreen
                          : boostDb < 12.0f ? meterAmber
                                            : boostHot;
        paintBar (g, boostBarWidth (boostDb), colour);

        static constexpr ScaleMark marks[] { { 6, 311, 301 }, { 12, 357, 347 }, { 18, 402, 392 } };
        paintScale (g, marks, 20);

        paintReadout (g, quorlinBoostReadout (boostDb), zv::VALUE);
    }

    const char* meterLabel (QuorlinEditor::MeterMode mode)
    {
        switch (mode)
        {
            case QuorlinEditor::MeterMode::In:      return "INPUT";
            case QuorlinEditor::MeterMode::Boost:   return "BOOST";
            case QuorlinEditor::MeterMode::Out:     break;
        }

        // Out, and any value outside the three.
        return "OUTPUT";
    }
}

void QuorlinEditor::paint (juce::Graphics& g)
{
    g.fillAll (zv::BG);

    paintHeader (g, getWidth());
    paintLogo (g);

    zvDrawSection (g, { 4, 44, 248, 132 }, "CONTROLS", zv::HDR_RED);
    zvDrawSection (g, { 256, 44, 202, 132 }, {}, zv::HDR_BLUE);
    zvDrawSection (g, { 462, 44, 94, 132 }, "OUTPUT", zv::HDR_GREEN);

    // The middle frame's title is left empty: this label follows the mode and
    // shares the header strip with the three mode buttons.
    g.setColour (juce::Colours::white);
    g.setFont (zvFont ("Trebuchet MS", "Bold", 10.5f));
    g.drawText (meterLabel (meterMode), juce::Rectangle<int> (260, 44, 60, 18), juce::Justification::centredLeft, false);

    const auto box = juce::Rectangle<float> (266.0f, 82.0f, 182.0f, 74.0f);
    g.setColour (meterBox);
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (zv::BORDER);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);

    if (meterMode == MeterMode::Boost)
        paintBoostMeter (g, meterValue);
    else
        paintLevelMeter (g, meterValue);
}
