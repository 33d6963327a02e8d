#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace QuorlinHost
{
    /** Converts planar float audio from one sample rate to another through
        FFmpeg's band-limited (windowed-sinc) resampler, block by block. Its
        output is in step with its input (the filter's delay taken out), and
        holds exactly lengthAt() frames of a whole input once finish() has
        come: the last are padded with silence or cut to that count. */
    class Resampler
    {
    public:
        Resampler (int numChannels, double inputRate, double outputRate, juce::int64 inputLength);
        ~Resampler();

        /** False with the reason when FFmpeg refuses the conversion. */
        bool isReady (juce::String& error) const;

        /** Converts numFrames of the block; the frames that come out are in output(). */
        int push (const juce::AudioBuffer<float>& block, int numFrames);

        /** The frames still in the filter, at the end of the input; then output() holds them. */
        int finish();

        const juce::AudioBuffer<float>& output() const noexcept { return converted; }

        /** How many frames an input of that length gives at the other rate. */
        static juce::int64 lengthAt (juce::int64 inputLength, double inputRate, double outputRate);

    private:
        int convert (const float* const* input, int numFrames);

        struct Context;
        std::unique_ptr<Context> context;
        juce::AudioBuffer<float> converted;
        const juce::int64 expectedLength;
        juce::int64 given = 0;
        const double ratio;
    };
}
