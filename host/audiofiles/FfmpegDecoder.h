#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** Decodes the audio of an MP3, M4A (AAC or ALAC), Opus or Ogg Vorbis file
        through FFmpeg's libraries, from the start, into float channels at the
        file's own rate. What comes out is what a player gets: the encoder's
        delay at the start and its padding at the end are left out as the
        container says, so the audio lines up with what was encoded. Decoding
        is strict: damaged data is an error, not concealed. */
    class FfmpegDecoder
    {
    public:
        FfmpegDecoder();
        ~FfmpegDecoder();

        /** On failure, why names the reason alone. The file may be read under
            another name (an opened input's /proc entry): named is the name it
            has, whose extension helps tell its format. */
        bool open (const juce::File& file, juce::String& why, const juce::File& named = {});

        int getNumChannels() const noexcept;
        double getSampleRate() const noexcept;

        /** The length the container states, or an estimate where it states none. */
        juce::int64 getStatedLength() const noexcept;

        /** Whether the stated length is the container's own count of frames
            (an MP4 sample table, an MP3 frame count, an Ogg end position)
            rather than an estimate from the bit rate. */
        bool isLengthStated() const noexcept;

        /** Up to numFrames into the start of the block's channels; fewer only
            at the end, where framesDone says how many came. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, int& framesDone, juce::String& why);

    private:
        struct State;
        std::unique_ptr<State> state;
    };
}
