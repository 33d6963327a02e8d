#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace juce
{
    class StandalonePluginHolder;
}

/** The standalone program's audio settings window, in place of the
    framework's: the devices and channels, and the input's mute, but no MIDI
    (a leveller reads none), and a hint where no audio device was found. */
namespace StandaloneSettingsDialog
{
    /** What the window says when no device type lists a single device. */
    extern const char* const noDeviceHint;

    /** Whether none of the device manager's types lists an input or output. */
    bool findsNoDevice (juce::AudioDeviceManager& deviceManager);

    /** Opens the window; it closes itself. */
    void show (juce::StandalonePluginHolder& holder);
}
