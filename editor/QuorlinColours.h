#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed colours the editor and its preset panel use beside the palette
    (style/ZVPalette.h): every colour they draw with is either a palette entry,
    one of the framework's white or transparent black, or one of these. */
namespace QuorlinColours
{
    // The header.
    inline const juce::Colour HEADER_BAND { 0xff1c1c20 };
    inline const juce::Colour HEADER_RULE { 0xff383838 };

    // A meter-mode or PRESETS button while it is off.
    inline const juce::Colour BUTTON_OFF { 0xff2a2a2e };

    // The meter: its box, and the bar's colours from low to high.
    inline const juce::Colour METER_BOX { 0xff1a1a1e };
    inline const juce::Colour METER_GREEN { 0xff29ae47 };
    inline const juce::Colour METER_AMBER { 0xffda991a };
    inline const juce::Colour METER_RED { 0xffcc2222 };
    inline const juce::Colour BOOST_HOT { 0xffda521a };

    // The preset panel.
    inline const juce::Colour PANEL_BG { 0xff1e1e21 };
    inline const juce::Colour NAME_BOX_BG { 0xff16161a };
    inline const juce::Colour LIST_HEADER_BG { 0xff272729 };
}
