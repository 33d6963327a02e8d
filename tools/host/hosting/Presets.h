#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** The user's preset folder, ~/.vst3/presets/Ostravel/Quorlin. */
    juce::File presetFolder();

    /** A path (anything with a slash, or an existing file) as it is; otherwise
        the user preset of that name in the preset folder. */
    juce::File resolvePreset (const juce::String& nameOrFile);

    /** Applies a user preset file as the plug-in's preset panel does: every
        "PARAM" child of the "Parameters" root sets the parameter it names. */
    bool applyPreset (juce::AudioPluginInstance& plugin, const juce::File& file, juce::String& error);
}
