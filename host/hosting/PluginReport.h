#pragma once

#include "HostedPlugin.h"

namespace QuorlinHost
{
    /** What a host sees of the plug-in, gathered for the info command. */
    struct PluginReport
    {
        struct Parameter
        {
            juce::String id, name, unit, minimum, maximum, defaultText, currentText;
        };

        juce::String bundle; // the path of the bundle loaded
        juce::String name, vendor, version, category, format, uniqueId;
        int inputs = 0, outputs = 0;
        bool isInstrument = false, acceptsMidi = false, producesMidi = false;
        juce::Array<Parameter> parameters;
        juce::Array<std::pair<double, int>> latencies; // sample rate, latency in samples
    };

    /** Reads the description and parameters of the plug-in loaded from the bundle, then prepares the plug-in at
        44100, 48000 and 96000 Hz in turn to read its latency at each. */
    PluginReport makeReport (HostedPlugin& plugin, const juce::File& bundle);

    juce::String toText (const PluginReport& report);
    juce::String toJson (const PluginReport& report);
}
