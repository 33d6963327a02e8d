#include "QuorlinEditor.h"

#include "QuorlinColours.h"
#include "QuorlinPaintHelpers.h"
#include "style/ZVFonts.h"
#include "style/ZVPalette.h"
#include "style/ZVSection.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    using MeterMode = QuorlinEditor::MeterMode;

    constexpr auto barWidthMax = 180.0f;

    // The bar's largest extent; a bar of any width lies inside it.
    const juce::Rectangle<float> barArea { 267.0f, 83.0f, barWidthMax, 72.0f };

    struct ScaleMark
    {
        int db;
        int tickX;
        int labelX;
    };

    void paintHeader (juce::Graphics& g, int width)
    {
        g.setColour (QuorlinColours::HEADER_BAND);
        g.fillRect (0, 0, width, 40);

        g.setColour (QuorlinColours::HEADER_RULE);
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
        g.drawText ("v" JucePlugin_VersionString, juce::Rectangle<int> (versionX, 0, 60, 40), juce::Justification::centredLeft, true);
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
        g.fillRoundedRectangle (barArea.withWidth (width), 2.0f);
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

    // Fixed pixels, not the bar's mapping: -36 dB has its tick at 311
    // although the bar reaches it at 312.
    constexpr ScaleMark levelMarks[] { { -36, 311, 299 }, { -24, 357, 345 }, { -12, 402, 390 }, { -6, 425, 413 } };
    constexpr ScaleMark boostMarks[] { { 6, 311, 301 }, { 12, 357, 347 }, { 18, 402, 392 } };

    void paintMeterScale (juce::Graphics& g, MeterMode mode)
    {
        if (mode == MeterMode::Boost)
            paintScale (g, boostMarks, 20);
        else
            paintScale (g, levelMarks, 24);
    }

    float meterBarWidth (MeterMode mode, float value)
    {
        return mode == MeterMode::Boost ? boostBarWidth (value) : levelBarWidth (value);
    }

    juce::Colour meterBarColour (MeterMode mode, float value)
    {
        if (mode == MeterMode::Boost)
            return value < 6.0f    ? QuorlinColours::METER_GREEN
                   : value < 12.0f ? QuorlinColours::METER_AMBER
                                   : QuorlinColours::BOOST_HOT;

        return value < -12.0f  ? QuorlinColours::METER_GREEN
               : value < -3.0f ? QuorlinColours::METER_AMBER
                               : QuorlinColours::METER_RED;
    }

    void paintMeterReadout (juce::Graphics& g, MeterMode mode, float value)
    {
        if (mode == MeterMode::Boost)
            paintReadout (g, quorlinBoostReadout (value), zv::VALUE);
        else
            paintReadout (g, quorlinLevelReadout (value), value >= -3.0f ? QuorlinColours::METER_RED : zv::VALUE);
    }

    const char* meterLabel (MeterMode mode)
    {
        switch (mode)
        {
            case MeterMode::In: return "INPUT";
            case MeterMode::Boost: return "BOOST";
            case MeterMode::Out: break;
        }

        // Out, and any value outside the three.
        return "OUTPUT";
    }

    /** Everything up to the meter's bar, none of which changes from tick to
        tick: background, header with title, version and logo, the frames,
        the meter's label and box, and, if asked for, the scale. */
    void paintStatic (juce::Graphics& g, int width, MeterMode mode, bool withScale)
    {
        g.fillAll (zv::BG);

        paintHeader (g, width);
        paintLogo (g);

        zvDrawSection (g, { 4, 44, 248, 132 }, "CONTROLS", zv::HDR_RED);
        zvDrawSection (g, { 256, 44, 202, 132 }, {}, zv::HDR_BLUE);
        zvDrawSection (g, { 462, 44, 94, 132 }, "OUTPUT", zv::HDR_GREEN);

        // The middle frame's title is left empty: this label follows the mode and
        // shares the header strip with the three mode buttons.
        g.setColour (juce::Colours::white);
        g.setFont (zvFont ("Trebuchet MS", "Bold", 10.5f));
        g.drawText (meterLabel (mode), juce::Rectangle<int> (260, 44, 60, 18), juce::Justification::centredLeft, false);

        const auto box = juce::Rectangle<float> (266.0f, 82.0f, 182.0f, 74.0f);
        g.setColour (QuorlinColours::METER_BOX);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (zv::BORDER);
        g.drawRoundedRectangle (box, 3.0f, 1.0f);

        if (withScale)
            paintMeterScale (g, mode);
    }

    /** Draws an image made at the given pixel scale onto the component's
        area, one image pixel on one device pixel. */
    void blit (juce::Graphics& g, const juce::Image& image, float scale)
    {
        // Images are drawn at the opacity of the current colour.
        g.setColour (juce::Colours::black);

        if (scale == 1.0f)
            g.drawImageAt (image, 0, 0);
        else
            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
    }
}

const QuorlinEditor::StaticLayers& QuorlinEditor::staticLayersFor (float scale)
{
    auto& layers = staticLayers;

    if (layers.withScale.isValid() && layers.width == getWidth() && layers.scale == scale && layers.mode == meterMode)
        return layers;

    // Rounded up, so that at any scale the images cover every device pixel of the window.
    const auto imageWidth = juce::jmax (1, (int) std::ceil ((float) getWidth() * scale));
    const auto imageHeight = juce::jmax (1, (int) std::ceil ((float) getHeight() * scale));

    for (auto* image : { &layers.withScale, &layers.withoutScale })
    {
        // Opaque throughout, so without alpha: copying it needs no blending.
        *image = juce::Image (juce::Image::RGB, imageWidth, imageHeight, true);
        juce::Graphics g (*image);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintStatic (g, getWidth(), meterMode, image == &layers.withScale);
    }

    layers.width = getWidth();
    layers.scale = scale;
    layers.mode = meterMode;
    layers.childrenValid = false;
    return layers;
}

juce::Image QuorlinEditor::childrenPictureFor (float scale)
{
    const auto& layers = staticLayersFor (scale);

    if (! layers.childrenValid)
        paintChildrenPicture();

    return layers.withChildren;
}

// The children painted in place over the unchanging drawing, with the same
// transforms the framework paints them with, so each one's pixels are those
// the window would show.
void QuorlinEditor::paintChildrenPicture()
{
    auto& layers = staticLayers;

    // Marked first: a child that asks for a repaint while it is painted is
    // painted again next time.
    layers.childrenValid = true;
    layers.withChildren = layers.withScale.createCopy();

    juce::Graphics g (layers.withChildren);
    g.addTransform (juce::AffineTransform::scale (layers.scale));

    for (auto* child : getChildren())
    {
        if (! child->isVisible())
            continue;

        const juce::Graphics::ScopedSaveState state (g);

        if (g.reduceClipRegion (child->getBounds()))
        {
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
    }
}

// Every tick repaints the whole window, so what does not change is drawn once
// into images (per width, pixel scale and meter mode) and copied: the pixels
// are those of drawing it all afresh. Where the bar lies, the copy without the
// scale goes under it and the scale is drawn again over it, as it always is.
void QuorlinEditor::paint (juce::Graphics& g)
{
    const auto& layers = staticLayersFor (g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto barWidth = meterBarWidth (meterMode, meterValue);

    if (barWidth > 0.0f)
    {
        // A pixel wider all round: the fill's edge may tint the column next
        // to an edge that falls on a whole pixel.
        const auto underBar = barArea.withWidth (barWidth).getSmallestIntegerContainer().expanded (1);

        {
            const juce::Graphics::ScopedSaveState outside (g);
            g.excludeClipRegion (underBar);
            blit (g, layers.withScale, layers.scale);
        }

        const juce::Graphics::ScopedSaveState inside (g);
        g.reduceClipRegion (underBar);
        blit (g, layers.withoutScale, layers.scale);
        paintBar (g, barWidth, meterBarColour (meterMode, meterValue));
        paintMeterScale (g, meterMode);
    }
    else
    {
        blit (g, layers.withScale, layers.scale);
    }

    paintMeterReadout (g, meterMode, meterValue);
}
