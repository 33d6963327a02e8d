#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QuorlinHost
{
    /** The plug-in's editor in a window of its own on the desktop, reached
        through the VST3 view interface. Needs an X display. */
    class EditorWindow
    {
    public:
        explicit EditorWindow (juce::AudioPluginInstance& plugin);
        ~EditorWindow();

        /** Opens the window and waits until the plug-in has given its size. */
        bool open (juce::String& error);
        void close();

        /** Keeps the message loop running, so the plug-in paints and its timers tick. */
        void run (double seconds);

        /** The editor's size as the host window has taken it. */
        juce::Rectangle<int> getBounds() const;

        /** Clicks at a point given in editor pixels, as the user would. */
        bool clickAt (juce::Point<int> position);

        /** What the window shows now, read back from the screen. */
        juce::Image capture() const;

    private:
        juce::AudioPluginInstance& plugin;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}
