#pragma once

#include <juce_graphics/juce_graphics.h>

/** The meter's readout for a level in dBFS: "-inf" at or below -48 dB, the
    lower end of the scale, otherwise the level with one decimal and " dB". */
juce::String quorlinLevelReadout (float levelDb);

/** The meter's readout for the boost: "+", the boost with one decimal, " dB". */
juce::String quorlinBoostReadout (float boostDb);

/** Where the header draws a wordmark image of the given size: 24 pixels high
    and at most 180 wide, its right edge at x = 452 just left of the PRESETS
    button, centred in the 40-pixel band. Empty for an image without size. */
juce::Rectangle<int> quorlinLogoBounds (int imageWidth, int imageHeight);
