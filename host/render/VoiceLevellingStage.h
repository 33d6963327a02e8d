#pragma once

#include "levelling/VoiceLeveller.h"
#include "loudness/LoudnessTrace.h"

/** The voice levelling stage of a pass: the leveller's planned gain, applied
    at each block's place in the file. With a trace, what leaves this stage is
    traced as what goes into the plug-in, so the trace's gain is the plug-in's
    alone. Without a leveller it passes the blocks untouched. */
class VoiceLevellingStage
{
public:
    VoiceLevellingStage (const QuorlinHost::VoiceLeveller* leveller, QuorlinHost::LoudnessTrace* trace);

    void apply (juce::AudioBuffer<float>& block, int numFrames);

private:
    const QuorlinHost::VoiceLeveller* const leveller;
    QuorlinHost::LoudnessTrace* const trace;
    juce::int64 position = 0;
};
