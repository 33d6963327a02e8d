#pragma once

#include "Arguments.h"
#include "audiofiles/OutputFormats.h"
#include "render/RenderJob.h"

/** --bits N (the sample depth of a WAV, FLAC or AIFF output), --vbr Q
    (an MP3 of variable bit rate at LAME's quality Q, 0 best to 9 smallest),
    --mono (the channels' mean) and --sample-rate HZ, taken from the render's
    arguments into the plan. */
bool takeShapeOptions (Arguments& args, RenderPlan& plan, juce::String& error);

/** Whether the plan's shape suits an output of this format; why not, naming
    the file, in error. */
bool checkShapeFor (const RenderPlan& plan, QuorlinHost::OutputFormat format, const juce::String& fileName, juce::String& error);
