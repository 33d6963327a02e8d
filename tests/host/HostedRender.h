#pragma once

#include "TestBundle.h"

#include "hosting/OfflineRenderer.h"
#include "hosting/PluginParameters.h"

#include <utility>
#include <vector>

using Settings = std::vector<std::pair<juce::String, juce::String>>;

/** The module loaded for the buffer's channel count with the settings applied
    through the host's parameter interface. */
inline QuorlinHost::HostedPlugin configuredPlugin (int numChannels, double sampleRate, int blockSize, const Settings& settings)
{
    auto plugin = loadTestPlugin (sampleRate, blockSize);

    if (plugin.instance == nullptr)
        return plugin;

    EXPECT_TRUE (QuorlinHost::setChannelCount (*plugin.instance, numChannels));

    for (const auto& [id, value] : settings)
    {
        auto* parameter = QuorlinHost::findParameter (*plugin.instance, id);
        juce::String error;
        EXPECT_TRUE (parameter != nullptr && QuorlinHost::setPlainValue (*parameter, value, error)) << id << ": " << error;
    }

    return plugin;
}

inline juce::AudioBuffer<float> hostRender (const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                            const Settings& settings, bool keepLatency, int* latency = nullptr)
{
    auto plugin = configuredPlugin (input.getNumChannels(), sampleRate, blockSize, settings);

    if (plugin.instance == nullptr)
        return {};

    auto output = QuorlinHost::renderOffline (*plugin.instance, input, { sampleRate, blockSize, keepLatency });

    if (latency != nullptr)
        *latency = QuorlinHost::reportedLatency (*plugin.instance);

    return output;
}
