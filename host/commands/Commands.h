#pragma once

#include "Arguments.h"

/** The subcommands; each returns the process exit code. */
int runInfo (Arguments& args);
int runRender (Arguments& args);
int runEditor (Arguments& args);
int runAnalyse (Arguments& args);
