#pragma once

#include "audiofiles/PartFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** Audio the mix makes once and reads again later (a track after its
        strip, the mix before its target gain), kept on disk beside the output
        as raw floats rather than in memory, so the mix's memory does not grow
        with its length. Written through once, then read through as often as
        asked, each time from the start. The file goes when this does, and
        when the program is ended by a signal (a PartFile). */
    class SpoolFile
    {
    public:
        SpoolFile (const juce::File& output, const juce::String& purpose, int numChannels);

        bool create (juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error);

        /** Ends the writing (the first time) and goes back to the first frame. */
        bool startReading (juce::String& error);

        /** The next numFrames into the start of the block's first channels; what was never written reads as silence. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

    private:
        bool failure (const juce::String& why, juce::String& error) const;

        PartFile part;
        const int numChannels;
        std::unique_ptr<juce::FileOutputStream> out;
        std::unique_ptr<juce::FileInputStream> in;
        std::vector<float> frames;
    };
}
