#pragma once

#include "plugin/QuorlinProcessor.h"

/** Applies "ID=VALUE" arguments, plain parameter values, to the processor's
    parameters; false when an ID names no parameter. */
inline bool applyLinkedSettings (QuorlinProcessor& processor, char** settings, int numSettings)
{
    for (int i = 0; i < numSettings; ++i)
    {
        const juce::String setting (settings[i]);
        auto* parameter = processor.apvts.getParameter (setting.upToFirstOccurrenceOf ("=", false, false));

        if (parameter == nullptr)
            return false;

        const auto value = setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return true;
}
