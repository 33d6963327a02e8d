#pragma once

#include <juce_graphics/juce_graphics.h>

/** The maker's palette: sixteen opaque colours that the drawing and styling
    code takes its colours from. The editor's few fixed colours beside them
    are in editor/QuorlinColours.h. */
namespace zv
{
    inline const juce::Colour BG { 0xff232326 };
    inline const juce::Colour SECTION_BG { 0xff2c2c30 };
    inline const juce::Colour BORDER { 0xff484848 };
    inline const juce::Colour KNOB_TRACK { 0xff3c3c40 };
    inline const juce::Colour KNOB_ARC { 0xffcc2222 };
    inline const juce::Colour KNOB_BODY { 0xff424246 };
    inline const juce::Colour KNOB_RING { 0xff5a5a5e };
    inline const juce::Colour LABEL { 0xffbbbbbb };
    inline const juce::Colour VALUE { 0xffffaa00 };
    inline const juce::Colour TITLE { 0xffffffff };
    inline const juce::Colour HDR_BLUE { 0xff2266bb };
    inline const juce::Colour HDR_RED { 0xffbb2222 };
    inline const juce::Colour HDR_CYAN { 0xff228899 };
    inline const juce::Colour HDR_AMBER { 0xffbb7700 };
    inline const juce::Colour HDR_PURPLE { 0xff7733aa };
    inline const juce::Colour HDR_GREEN { 0xff337733 };
}
