#include "VoiceLevellingStage.h"

VoiceLevellingStage::VoiceLevellingStage (const QuorlinHost::VoiceLeveller* l, QuorlinHost::LoudnessTrace* t)
    : leveller (l), trace (t)
{
}

void VoiceLevellingStage::apply (juce::AudioBuffer<float>& block, int numFrames)
{
    if (leveller != nullptr)
        leveller->apply (block, position, numFrames);

    if (trace != nullptr && leveller != nullptr)
        trace->addStaged (block.getArrayOfReadPointers(), numFrames);

    position += numFrames;
}
