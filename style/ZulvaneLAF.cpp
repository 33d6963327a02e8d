/*
 * Gives sliders, labels, combo boxes and popup menus the palette's colours and draws the rotary
 * dial and the combo box's placeholder text. The constructor fills the colour table that the
 * framework's own drawing looks up, while the drawing methods here take their colours straight
 * from the palette. Changing a slider's fill or outline colour ID therefore does not recolour the
 * dial.
 */
#include "ZulvaneLAF.h"

#include "ZVFonts.h"
#include "ZVPalette.h"

namespace
{
    // Angles are in radians, clockwise from 12 o'clock. The stroke is 3 pixels wide, centred on
    // the radius, and so reaches 1.5 pixels beyond it.
    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float fromAngle, float toAngle, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);

        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

ZulvaneLAF::ZulvaneLAF()
{
    setColour (juce::Slider::rotarySliderFillColourId, zv::KNOB_ARC);
    setColour (juce::Slider::rotarySliderOutlineColourId, zv::KNOB_TRACK);
    setColour (juce::Slider::textBoxTextColourId, zv::VALUE);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, zv::LABEL);
    setColour (juce::ComboBox::backgroundColourId, zv::SECTION_BG);
    setColour (juce::ComboBox::textColourId, zv::VALUE);
    setColour (juce::ComboBox::outlineColourId, zv::BORDER);
    setColour (juce::ComboBox::arrowColourId, zv::LABEL);
    setColour (juce::PopupMenu::backgroundColourId, zv::SECTION_BG);
    setColour (juce::PopupMenu::textColourId, zv::LABEL);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, zv::KNOB_ARC);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
}

ZulvaneLAF::~ZulvaneLAF() = default;

juce::Font ZulvaneLAF::getComboBoxFont (juce::ComboBox&)
{
    return zvFont ("Arial", "Bold", 9.5f);
}

void ZulvaneLAF::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (zv::LABEL);
    // Uses the same font as a selected item, so the two do not differ in size.
    g.setFont (getComboBoxFont (box));
    g.drawFittedText (box.getTextWhenNothingSelected(), label.getBounds(), juce::Justification::centred, 1);
}

void ZulvaneLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float startAngle, float endAngle, juce::Slider&)
{
    // The 4 pixel margin leaves room for the arc's outer half: a 40 by 50 area gives a radius of
    // 16.
    const auto radius = (float) juce::jmin (width, height) * 0.5f - 4.0f;
    const auto cx = (float) x + (float) width * 0.5f;
    const auto cy = (float) y + (float) height * 0.5f;
    // sliderPos is the proportion from 0 to 1, so 0.5 points midway between the two end angles.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);

    // Too small for a dial: the arcs would be empty and the body would have
    // no positive radius, so nothing is drawn at all.
    if (radius <= 0.0f)
        return;

    strokeArc (g, cx, cy, radius, startAngle, endAngle, zv::KNOB_TRACK);
    // Drawn after the full track, to cover it up to the current value.
    strokeArc (g, cx, cy, radius, startAngle, angle, zv::KNOB_ARC);

    const auto bodyRadius = radius * 0.62f;
    const auto body = juce::Rectangle<float> (cx - bodyRadius, cy - bodyRadius, 2.0f * bodyRadius, 2.0f * bodyRadius);

    g.setColour (zv::KNOB_BODY);
    g.fillEllipse (body);

    g.setColour (zv::KNOB_RING);
    g.drawEllipse (body, 1.0f);

    // Built pointing to 12 o'clock around the origin, then turned to the value
    // and moved onto the knob's centre.
    juce::Path pointer;
    // Negative y is up. With a body radius of 10 the pointer runs from y = -8 to y = -2.8, inside
    // the body's edge and short of its centre.
    pointer.addRectangle (-1.5f, -(bodyRadius - 2.0f), 3.0f, 0.52f * bodyRadius);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.fillPath (pointer);
}
