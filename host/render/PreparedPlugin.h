#pragma once

#include "RenderJob.h"
#include "hosting/OfflineRenderer.h"

#include <memory>

/** The plug-in stage: the plug-in for one file, created, configured and
    prepared on the message thread and released and destroyed there when this
    goes. Its instance is null when any of that failed, with the error set. */
class PreparedPlugin
{
public:
    PreparedPlugin (const RenderPlan& plan, int numChannels, const QuorlinHost::RenderSettings& settings, juce::String& error);
    ~PreparedPlugin();

    /** Back to the state of a fresh prepare, for another pass. */
    void restart();

    const QuorlinHost::RenderSettings settings;
    std::unique_ptr<juce::AudioPluginInstance> instance;

    /** The settings the automatic pre-gain aims by, as configured. */
    double sensitivity = 0.0, inputGainDb = 0.0;
};
