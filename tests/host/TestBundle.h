#pragma once

#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

/** The freshly built module, loaded as a host loads it. */
inline juce::File testBundle()
{
    return juce::File (QUORLIN_TEST_BUNDLE);
}

inline QuorlinHost::HostedPlugin loadTestPlugin (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto plugin = QuorlinHost::loadPlugin (testBundle(), sampleRate, blockSize, error);
    EXPECT_NE (plugin.instance, nullptr) << error;
    return plugin;
}

/** The latency the host has taken from the plug-in, once it equals the expected
    figure or two seconds of message delivery have passed: the plug-in's notice
    crosses its own message thread and the host's before the host sees it. */
inline int hostLatencyOnceDelivered (juce::AudioPluginInstance& instance, int expected)
{
    for (int waited = 0; waited < 2000 && instance.getLatencySamples() != expected; waited += 20)
        QuorlinHost::deliverPluginMessages (20);

    return instance.getLatencySamples();
}
