#pragma once

#include "RenderJob.h"
#include "audiofiles/AudioFiles.h"

/** The read stage's start: opens a render's input and checks, before any
    pass, that its data is whole and that the plug-in takes its channels. */
bool openInput (const juce::File& input, QuorlinHost::AudioFileReader& reader, juce::String& error);
