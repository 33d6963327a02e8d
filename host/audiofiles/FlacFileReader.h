#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** Decodes a FLAC file from the start with libFLAC, strictly: a frame that
        fails to decode, or data that ends part way through a frame, fails the
        read instead of coming back as silence, and at the end the audio must
        match the checksum its header holds. The length its header states is
        only a claim (0 when it states none): what the data holds is counted
        by decoding it through. */
    class FlacFileReader
    {
    public:
        FlacFileReader();
        ~FlacFileReader();

        /** Reads the header; on failure why names the reason alone. */
        bool open (const juce::File& file, juce::String& why);

        int getNumChannels() const noexcept { return numChannels; }
        double getSampleRate() const noexcept { return sampleRate; }
        int getBitsPerSample() const noexcept { return bitsPerSample; }
        juce::int64 getStatedLength() const noexcept { return statedLength; }

        /** Up to numFrames into the start of the block's channels; fewer only
            at the end of the data, where framesDone says how many came. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, int& framesDone, juce::String& why);

        /** Once read to the end: whether the audio matches the header's checksum. */
        bool checksumMatches();

        /** Decodes the opened file through and counts its frames, checking the
            data and the checksum, and that it holds at least the frames stated. */
        bool countFrames (juce::int64& frames, juce::String& why);

    private:
        struct State;
        std::unique_ptr<State> state;
        int numChannels = 0, bitsPerSample = 0;
        double sampleRate = 0.0;
        juce::int64 statedLength = 0;
    };
}
