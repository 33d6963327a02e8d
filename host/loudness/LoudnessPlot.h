#pragma once

#include "LoudnessTrace.h"
#include "audiofiles/PartFile.h"

#include <juce_graphics/juce_graphics.h>

namespace QuorlinHost
{
    /** The colours of the loudness picture's marks, each used for nothing else. */
    namespace PlotColours
    {
        inline const juce::Colour before { 0xff4c9be8 };
        inline const juce::Colour after { 0xffffaa00 };
        inline const juce::Colour gain { 0xff4fc26b };
        inline const juce::Colour target { 0xffe2403c };
        inline const juce::Colour levelling { 0xffc77dff };
        inline const juce::Colour limiter { 0xff3fd0d4 };
    }

    /** The picture's size in pixels, for a recording up to ten minutes long. */
    constexpr int plotWidth = 1200, plotHeight = 500;

    /** The picture's width for a recording of that length: from about nine minutes on, two pixels a second, up
        to 7200 pixels for an hour and more, so the phrases of a long file stay apart. */
    int plotWidthFor (double seconds);

    /** Where the loudness curves and the target are drawn, and the band of the gain curve below them; both share one time axis. */
    juce::Rectangle<int> loudnessPlotArea (int pictureWidth = plotWidth);
    juce::Rectangle<int> gainPlotArea (int pictureWidth = plotWidth);

    /** Short-term loudness from this level up counts as something to plot; a recording with nothing above it is shown as silence. */
    constexpr float plotSilenceLufs = -70.0f;

    /** The loudness picture of one render: the loudness before and after over time with the target, and in a band
        below the measured gain of the plug-in and, when they ran, the gain of the voice levelling before it and
        the true-peak limiter's after it. Safe from any number of threads: the
        drawings take turns, since the framework's text drawing is not. Throws
        std::bad_alloc when the address space has no room left for a drawing. */
    juce::Image drawLoudnessPlot (const LoudnessCurves& curves);

    /** Draws the curves into a PNG of plotWidthFor (its length) x 500 pixels, written through a temporary file
        beside it, which takes the place of a file there only when replacing is allowed; false with a message on failure. */
    bool writeLoudnessPlot (const LoudnessCurves& curves, const juce::File& png, Replacing replacing, juce::String& error);
}
