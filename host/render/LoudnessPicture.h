#pragma once

#include "RenderJob.h"
#include "levelling/VoiceLeveller.h"
#include "loudness/LoudnessTrace.h"
#include "loudness/TruePeakLimiter.h"

/** Draws what a render's trace followed into its picture: the short-term
    loudness before and after, the target, the plug-in's gain and, with the
    voice levelling, the leveller's gain as a curve of its own, and with a
    target the limiter's gain reduction as another. */
bool drawLoudnessPicture (const QuorlinHost::LoudnessTrace& trace, const RenderPlan& plan, const FileOutcome& outcome,
                          const QuorlinHost::VoiceLeveller* leveller, const QuorlinHost::TruePeakLimiter* limiter,
                          const juce::File& input, const juce::File& plot, juce::String& error);
