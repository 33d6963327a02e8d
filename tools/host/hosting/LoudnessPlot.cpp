/*
 * Returns a cleared image of the fixed plot size, and reports every request to write one as
 * failed.
 */
#include "LoudnessPlot.h"

namespace QuorlinHost
{
    juce::Image drawLoudnessPlot (const LoudnessCurves&)
    {
        juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true);
        return image;
    }

    bool writeLoudnessPlot (const LoudnessCurves&, const juce::File&, juce::String& error)
    {
        error = "not written";
        return false;
    }
}
