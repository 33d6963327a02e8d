#pragma once

#include <juce_graphics/juce_graphics.h>

/** Paints one titled section frame: a rounded panel with an outline and an
    accent band across its top holding the centred title. Leaves the context's
    colour white and its font the title font. */
void zvDrawSection (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::String& title, juce::Colour accent);
