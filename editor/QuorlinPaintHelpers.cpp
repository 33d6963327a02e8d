#include "QuorlinPaintHelpers.h"

juce::String quorlinLevelReadout (float levelDb)
{
    if (levelDb <= -48.0f)
        return "-inf";

    return juce::String (levelDb, 1) + " dB";
}

juce::String quorlinBoostReadout (float boostDb)
{
    return "+" + juce::String (boostDb, 1) + " dB";
}

juce::Rectangle<int> quorlinLogoBounds (int imageWidth, int imageHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0)
        return {};

    constexpr auto rightEdge = 452;
    constexpr auto maxWidth = 180;
    const auto width = (int) ((float) imageWidth * 24.0f / (float) imageHeight);

    // A wide wordmark is narrowed to 180 and keeps its proportions by getting
    // lower, so it stays inside the gap between the version and the button.
    if (width > maxWidth)
    {
        const auto height = (int) (4320.0f / (float) width);
        return { rightEdge - maxWidth, (40 - height) / 2, maxWidth, height };
    }

    return { rightEdge - width, 8, width, 24 };
}
