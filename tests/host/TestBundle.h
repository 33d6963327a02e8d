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
