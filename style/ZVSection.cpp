/*
 * Paints a section frame from back to front, panel, outline, accent band and then title, so each
 * step covers part of the one before.
 */
#include "ZVSection.h"

#include "ZVFonts.h"
#include "ZVPalette.h"

void zvDrawSection (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, juce::Colour accent)
{
    const auto frame = bounds.toFloat();
    constexpr auto corner = 3.0f;
    constexpr auto bandHeight = 18;

    g.setColour (zv::SECTION_BG);
    g.fillRoundedRectangle (frame, corner);

    g.setColour (zv::BORDER);
    g.drawRoundedRectangle (frame, corner, 1.0f);

    // The band keeps its 18 pixels whatever the height of bounds, so a lower section would have it
    // reach below the frame.
    const auto band = bounds.withHeight (bandHeight);
    g.setColour (accent);
    g.fillRoundedRectangle (band.toFloat(), corner);

    // Squares off the band's lower corners, so only its top corners are rounded.
    g.fillRect (bounds.getX(), bounds.getY() + bandHeight - 4, bounds.getWidth(), 4);

    g.setColour (juce::Colours::white);
    g.setFont (zvFont ("Trebuchet MS", "Bold", 10.5f));
    g.drawText (title, band, juce::Justification::centred, false);
}
