/*
 * Tables of inputs and expected results for the functions that format the meter's text and place
 * the logo; no editor is needed.
 */
#include <gtest/gtest.h>

#include "editor/QuorlinPaintHelpers.h"

TEST (MeterReadout, LevelShowsOneDecimalOrMinusInfinity)
{
    struct Case
    {
        float db;
        const char* text;
    };
    // The limit applies to the raw value, not the rounded one: -48.0 reads -inf, while -47.99
    // rounds to -48.0 dB.
    const Case cases[] {
        { -96.0f, "-inf" },
        { -48.0f, "-inf" },
        { -47.99f, "-48.0 dB" },
        { -12.0f, "-12.0 dB" },
        { -3.0f, "-3.0 dB" },
        { 0.0f, "0.0 dB" },
        { 2.0f, "2.0 dB" },
        { 6.26f, "6.3 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorlinLevelReadout (c.db), c.text) << c.db;
}

TEST (MeterReadout, BoostAlwaysCarriesAPlusSign)
{
    struct Case
    {
        float db;
        const char* text;
    };
    const Case cases[] {
        { 0.0f, "+0.0 dB" },
        { 3.0f, "+3.0 dB" },
        { 6.0f, "+6.0 dB" },
        { 12.0f, "+12.0 dB" },
        { 30.0f, "+30.0 dB" },
        { 8.64f, "+8.6 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorlinBoostReadout (c.db), c.text) << c.db;
}

TEST (LogoPlacement, HeightIs24AndRightEdgeAt452UnlessTooWide)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> expected;
    };
    // At height 24, 625 x 51 would be 294 wide, over 180. So the width becomes 180, the height 180
    // * 51 / 625 = 14.7, cut to 14, and y is 8 + (24 - 14) / 2 = 13.
    const Case cases[] {
        { 625, 51, { 272, 13, 180, 14 } },
        { 240, 24, { 272, 11, 180, 18 } },
        { 120, 24, { 332, 8, 120, 24 } },
        { 180, 24, { 272, 8, 180, 24 } },
        { 362, 48, { 272, 8, 180, 23 } },
        { 0, 0, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorlinLogoBounds (c.width, c.height), c.expected) << c.width << " x " << c.height;
}
