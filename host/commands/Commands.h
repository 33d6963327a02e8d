#pragma once

#include "Arguments.h"

/** The three subcommands; each returns the process exit code. */
int runInfo (Arguments& args);
int runRender (Arguments& args);
int runEditor (Arguments& args);
