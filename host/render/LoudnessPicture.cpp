#include "LoudnessPicture.h"

#include "AddressSpace.h"

#include "loudness/LoudnessPlot.h"

#include <new>

bool drawLoudnessPicture (const QuorlinHost::LoudnessTrace& trace, const RenderPlan& plan, const FileOutcome& outcome,
                          const QuorlinHost::VoiceLeveller* leveller, const QuorlinHost::TruePeakLimiter* limiter,
                          const juce::File& input, const juce::File& plot, juce::String& error)
{
    auto curves = trace.curves (outcome.preGainDb, outcome.gainDb, plan.targetLufs, input.getFileName());

    // Each point of a curve is measured at the end of its stretch of time.
    if (leveller != nullptr)
        for (size_t point = 0; point < curves.gainDb.size(); ++point)
            curves.levellingDb.push_back ((float) leveller->gainDbAt ((double) (point + 1) * curves.secondsPerPoint));

    // The limiter's deepest reduction over each point's stretch, as a gain.
    if (limiter != nullptr)
        for (size_t point = 0; point < curves.gainDb.size(); ++point)
        {
            auto deepest = 0.0;
            const auto from = (double) point * curves.secondsPerPoint, to = from + curves.secondsPerPoint;

            for (auto t = from; t < to; t += QuorlinHost::TruePeakLimiter::recordSeconds)
                deepest = juce::jmax (deepest, limiter->reductionDbAt (t));

            curves.limiterDb.push_back ((float) -deepest);
        }

    try
    {
        AddressSpace::awaitRoom (AddressSpace::pictureBytes);
        return QuorlinHost::writeLoudnessPlot (curves, plot, plan.plotReplacing, error);
    }
    catch (const std::bad_alloc&)
    {
        error = "Cannot write the plot " + plot.getFullPathName() + ": out of memory";
        return false;
    }
}
