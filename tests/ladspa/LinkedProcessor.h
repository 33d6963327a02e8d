#pragma once

#include "LadspaTestHost.h"
#include "plugin/QuorlinProcessor.h"

/** The processor class linked directly, driven as the offline host drives
    it: settings applied before preparing, then each change applied through
    the parameter before the block it belongs to. */
class LinkedProcessor
{
public:
    LinkedProcessor (double sampleRate, const std::vector<ControlSetting>& settings);

    void apply (const std::vector<ControlSetting>& settings);
    void prepare();
    Planar render (const Planar& input, size_t blockSize, const std::vector<BlockSettings>& changes = {});
    int latency() const { return processor.getLatencySamples(); }

    QuorlinProcessor processor;

private:
    double sampleRate;
};
