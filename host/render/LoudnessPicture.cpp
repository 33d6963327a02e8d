#include "LoudnessPicture.h"

#include "loudness/LoudnessPlot.h"

bool drawLoudnessPicture (const QuorlinHost::LoudnessTrace& trace, const RenderPlan& plan, const FileOutcome& outcome,
                          const QuorlinHost::VoiceLeveller* leveller, const juce::File& input, const juce::File& plot,
                          juce::String& error)
{
    auto curves = trace.curves (outcome.preGainDb, outcome.gainDb, plan.targetLufs, input.getFileName());

    // Each point of a curve is measured at the end of its stretch of time.
    if (leveller != nullptr)
        for (size_t point = 0; point < curves.gainDb.size(); ++point)
            curves.levellingDb.push_back ((float) leveller->gainDbAt ((double) (point + 1) * curves.secondsPerPoint));

    return QuorlinHost::writeLoudnessPlot (curves, plot, error);
}
