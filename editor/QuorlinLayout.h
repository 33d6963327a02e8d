#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where the editor puts its window and its child components, in editor
    pixels. The rectangles are the same at both window widths. */
namespace QuorlinLayout
{
    inline constexpr int windowHeight = 180;
    inline constexpr int closedWidth = 560;
    inline constexpr int openWidth = 760;

    inline const juce::Rectangle<int> presetsButton { 468, 8, 80, 24 };
    inline const juce::Rectangle<int> presetPanel { closedWidth, 0, openWidth - closedWidth, windowHeight };

    inline const juce::Rectangle<int> inputKnob { 8, 68, 80, 102 };
    inline const juce::Rectangle<int> lookaheadKnob { 88, 68, 80, 102 };
    inline const juce::Rectangle<int> sensitivityKnob { 168, 68, 80, 102 };
    inline const juce::Rectangle<int> volumeKnob { 466, 68, 86, 102 };

    inline const juce::Rectangle<int> inButton { 334, 46, 38, 14 };
    inline const juce::Rectangle<int> boostButton { 372, 46, 38, 14 };
    inline const juce::Rectangle<int> outButton { 410, 46, 38, 14 };
}
