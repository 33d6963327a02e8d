#pragma once

#include "LV2TestHost.h"
#include "helpers/MovingLevelSignal.h"

#include <string>
#include <vector>

using PlanarAudio = std::vector<std::vector<float>>;

/** A folder under the system's temporary folder, removed with its content. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    std::string file (const std::string& name) const { return path + "/" + name; }

    std::string path;
};

/** Runs a program with these arguments and waits for it; its exit code, or
    -1 when it could not run or did not exit normally. */
int runProgram (const std::vector<std::string>& arguments);

/** The same input rendered by the processor class linked directly, in the
    same blocks, through the reference render program of the host tests. */
PlanarAudio linkedRender (const PlanarAudio& input, double sampleRate, int blockSize, const ParameterSettings& settings);
