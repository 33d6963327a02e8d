#include "Resampler.h"

#include "FfmpegSupport.h"

#include <cmath>

namespace QuorlinHost
{
    struct Resampler::Context
    {
        ~Context() { swr_free (&converter); }

        SwrContext* converter = nullptr;
        juce::String error;
    };

    Resampler::Resampler (int numChannels, double inputRate, double outputRate, juce::int64 inputLength)
        : context (std::make_unique<Context>()),
          converted (numChannels, 0),
          expectedLength (lengthAt (inputLength, inputRate, outputRate)),
          ratio (outputRate / inputRate)
    {
        AVChannelLayout layout {};
        av_channel_layout_default (&layout, numChannels);

        if (swr_alloc_set_opts2 (&context->converter, &layout, AV_SAMPLE_FMT_FLTP, (int) outputRate, &layout, AV_SAMPLE_FMT_FLTP,
                                 (int) inputRate, 0, nullptr)
                < 0
            || swr_init (context->converter) < 0)
            context->error = "FFmpeg's resampler refuses " + juce::String (inputRate, 0) + " Hz to " + juce::String (outputRate, 0) + " Hz";

        av_channel_layout_uninit (&layout);
    }

    Resampler::~Resampler() = default;

    bool Resampler::isReady (juce::String& error) const
    {
        if (context->error.isEmpty())
            return true;

        error = context->error;
        return false;
    }

    juce::int64 Resampler::lengthAt (juce::int64 inputLength, double inputRate, double outputRate)
    {
        return (juce::int64) std::llround ((double) inputLength * outputRate / inputRate);
    }

    int Resampler::convert (const float* const* input, int numFrames)
    {
        // Room for what this block gives and what the filter held back.
        const auto room = (int) std::ceil (numFrames * ratio) + swr_get_out_samples (context->converter, 0) + 64;
        converted.setSize (converted.getNumChannels(), juce::jmax (room, 1), false, false, true);
        auto* const* outputs = converted.getArrayOfWritePointers();
        auto done = swr_convert (context->converter, (uint8_t**) outputs, room, (const uint8_t**) input, numFrames);

        if (done < 0)
            done = 0;

        // Exactly the expected length: the filter's tail beyond it cut, a shortfall filled with silence.
        done = (int) juce::jlimit ((juce::int64) 0, (juce::int64) done, expectedLength - given);

        if (input == nullptr && given + done < expectedLength)
        {
            const auto missing = (int) (expectedLength - given - done);
            converted.setSize (converted.getNumChannels(), done + missing, true, true, true);
            converted.clear (done, missing);
            done += missing;
        }

        given += done;
        converted.setSize (converted.getNumChannels(), done, true, false, true);
        return done;
    }

    int Resampler::push (const juce::AudioBuffer<float>& block, int numFrames)
    {
        return convert (block.getArrayOfReadPointers(), numFrames);
    }

    int Resampler::finish()
    {
        return convert (nullptr, 0);
    }
}
