#pragma once

#include "Arguments.h"

#include "render/RenderJob.h"

/** --target-lufs (a loudness or a target's name, which brings its ceiling),
    --max-true-peak and --pre-gain (a gain or auto) into the plan: what render
    levels by, and what analyse foretells a render by. */
bool takeLevelOptions (Arguments& args, RenderPlan& plan, juce::String& error);
