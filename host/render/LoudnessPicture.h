#pragma once

#include "RenderJob.h"
#include "levelling/VoiceLeveller.h"
#include "loudness/LoudnessTrace.h"

/** Draws what a render's trace followed into its picture: the short-term
    loudness before and after, the target, the plug-in's gain and, with the
    voice levelling, the leveller's gain as a curve of its own. */
bool drawLoudnessPicture (const QuorlinHost::LoudnessTrace& trace, const RenderPlan& plan, const FileOutcome& outcome,
                          const QuorlinHost::VoiceLeveller* leveller, const juce::File& input, const juce::File& plot,
                          juce::String& error);
