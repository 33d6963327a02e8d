#pragma once

#include "Arguments.h"

/** quorlin-host mix: one speech track per microphone, levelled, gated
    against spill and mixed with ducked music into one output. */
int runMix (Arguments& args);
