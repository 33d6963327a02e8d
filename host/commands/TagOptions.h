#pragma once

#include "Arguments.h"
#include "audiofiles/MediaTags.h"

/** --tag KEY=VALUE (repeatable; an empty VALUE removes the input's tag),
    --cover FILE and --chapters FILE, taken from the render's arguments and
    read before anything is rendered, so a bad picture or chapter list fails
    the command at once. */
bool takeTagOptions (Arguments& args, QuorlinHost::TagChanges& changes, juce::String& error);
