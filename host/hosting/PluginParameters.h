#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** The plug-in's parameter IDs, in the order the host lists them. */
    const juce::StringArray& parameterIds();

    /** The hosted parameter whose VST3 ID is derived from the given string ID,
        or nullptr when the plug-in has none. */
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id);

    /** The string ID of a hosted parameter, or its VST3 number when it is none of ours. */
    juce::String idOf (juce::AudioProcessorParameter& parameter);

    /** Plain value shown by the plug-in for a normalised value, read back as a number. */
    double plainValueAt (juce::AudioProcessorParameter& parameter, float normalised);

    /** Sets a plain value through the plug-in's own text conversion. Fails with a
        message when the text is no number or lies outside the parameter's range. */
    bool setPlainValue (juce::AudioProcessorParameter& parameter, const juce::String& text, juce::String& error);
}
