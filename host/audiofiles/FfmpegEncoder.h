#pragma once

#include "MediaTags.h"
#include "OutputFormats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** How a lossy output is encoded. */
    struct EncoderSettings
    {
        OutputFormat format = OutputFormat::mp3;
        double sampleRate = 48000.0;
        int numChannels = 2;
        int bitrateKbps = 128;
        MediaTags tags;
        int vbrQuality = -1; // 0 to 9: an MP3 of variable bit rate at LAME's quality, in place of bitrateKbps
    };

    /** Encodes float blocks into an MP3 (LAME, constant bit rate, with a LAME
        header giving the encoder's delay and padding), an Ogg Opus or an M4A
        (FFmpeg's AAC) file through FFmpeg's libraries. The same audio always
        gives the same bytes: one thread, no time stamps, FFmpeg's bit-exact
        mode (no version strings, fixed Ogg serial numbers). Opus runs at
        48 kHz, so other rates are resampled; MP3 and AAC keep the input's rate
        where the codec has it. */
    class FfmpegEncoder
    {
    public:
        FfmpegEncoder();
        ~FfmpegEncoder();

        /** Starts the file (it must exist and be writable); on failure why names the reason alone. */
        bool open (const juce::File& file, const EncoderSettings& settings, juce::String& why);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& why);

        /** Encodes what is left and closes the file. */
        bool finish (juce::String& why);

        /** Once finished: the audio's bit rate as encoded, in kb/s (the bytes
            of its packets over its duration, without the container and tags). */
        double getAverageKbps() const noexcept { return averageKbps; }

    private:
        struct State;
        std::unique_ptr<State> state;
        double averageKbps = 0.0;
    };
}
