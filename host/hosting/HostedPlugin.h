#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** The places the bundle is looked for without --plugin, in order:
        ~/.vst3 (the install script's), the lib/vst3 folder beside this
        program's bin folder (the package's), and /usr/lib/vst3; or, when
        QUORLIN_VST3_PATH names folders (separated by colons), those alone. */
    juce::Array<juce::File> defaultBundles();

    /** The first of defaultBundles() that exists, or the user's when none does. */
    juce::File defaultBundle();

    /** A plug-in loaded from a VST3 bundle, with the description a host's scan makes of it. */
    struct HostedPlugin
    {
        juce::PluginDescription description;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };

    /** Scans the bundle and creates an instance of its first effect. On failure
        the result holds no instance and error says why. Runs on the message thread. */
    HostedPlugin loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);

    /** Creates another instance of a plug-in that loadPlugin has scanned, from
        its description, without scanning the bundle again: a scan creates an
        instance of its own to read the plug-in's buses, so it costs more than
        the instance itself. On failure the result is null and error says why.
        Runs on the message thread. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description, double sampleRate,
                                                               int blockSize, juce::String& error);

    /** The latency the plug-in reports now, asked through its VST3 audio
        processor interface. The framework's own figure only follows once the
        plug-in's change notice has crossed both message loops. */
    int reportedLatency (juce::AudioPluginInstance& plugin);

    /** Runs the function on the message thread and returns when it is done: at
        once when called there, otherwise once the message loop has run it. The
        VST3 hosting wants a plug-in created, configured, prepared, released and
        destroyed there; processing may happen on any one thread at a time. */
    void callOnMessageThread (const std::function<void()>& function);

    /** Runs the message loop for a moment. The plug-in tells its host about a
        new latency through the host's run loop, so a host only sees it after this. */
    void deliverPluginMessages (int milliseconds = 50);
}
