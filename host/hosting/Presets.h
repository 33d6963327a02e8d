#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** The user's preset folder, as the plug-in itself finds it. */
    juce::File presetFolder();

    /** A path (anything with a slash, or an existing file) as it is; otherwise
        the user preset of that name in the preset folder. */
    juce::File resolvePreset (const juce::String& nameOrFile);

    /** Applies a user preset file with the plug-in's own reader, as its preset
        panel does: every child of a "Parameters" root sets the parameter it
        names (a root in other letter case also sets each named parameter
        without a value to its default). A file the plug-in would refuse, and
        a value that is not a finite number, fail with a message and set
        nothing. */
    bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, juce::String& error);
}
