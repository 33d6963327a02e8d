#pragma once

#include <ladspa.h>

#include "plugin/QuorlinProcessor.h"

#include <array>
#include <string>

/**
    The LADSPA module's ports: two audio inputs, two audio outputs, a control
    input per parameter, named by the parameter's ID and with its range and
    default (see declaredLowerBound), and the latency in samples as a control output. Read once from a
    processor, so the ports follow the parameters wherever those change.
*/
struct LadspaPorts
{
    static constexpr unsigned long inputLeft = 0, inputRight = 1, outputLeft = 2, outputRight = 3;
    static constexpr unsigned long firstControl = 4;
    static constexpr unsigned long numControls = 4;
    static constexpr unsigned long latency = firstControl + numControls;
    static constexpr unsigned long numPorts = latency + 1;

    explicit LadspaPorts (QuorlinProcessor& processor);

    /** The lower bound a control port declares: the parameter's own, or
        lower where only a wider range lets a default hint name the
        parameter's default (its middle). Values between the two are held
        at the parameter's lower end. */
    static float declaredLowerBound (const juce::RangedAudioParameter& parameter);

    /** The parameter IDs in the order of the control ports. */
    static const std::array<const char*, numControls> controlIDs;

    std::array<std::string, numPorts> names;
    std::array<const char*, numPorts> namePointers {};
    std::array<LADSPA_PortDescriptor, numPorts> descriptors {};
    std::array<LADSPA_PortRangeHint, numPorts> hints {};
};

/** The LADSPA default hint that says exactly this default of this range, or
    none when no hint can: hosts then choose, and the plug-in holds what they
    send to the range. */
LADSPA_PortRangeHintDescriptor ladspaDefaultHint (float defaultValue, float lower, float upper);
