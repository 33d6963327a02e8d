#include "Loudness.h"

#include "audiofiles/MediaLimits.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QuorlinHost
{
    namespace
    {
        constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
        constexpr int chunk = 4096;

        juce::String figure (double value)
        {
            return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
        }

        double decibels (double gain)
        {
            return gain > 0.0 ? 20.0 * std::log10 (gain) : minusInfinity;
        }
    }

    struct LoudnessMeter::State
    {
        explicit State (ebur128_state* s) : meter (s) {}
        ~State() { ebur128_destroy (&meter); }

        ebur128_state* meter;
    };

    LoudnessMeter::LoudnessMeter (int channels, double sampleRate, Measures m)
        : numChannels (channels), measures (m)
    {
        const auto loudnessModes = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK;
        const auto modes = measures == Measures::loudness     ? loudnessModes
                           : measures == Measures::integrated ? EBUR128_MODE_I
                           : measures == Measures::truePeak   ? EBUR128_MODE_TRUE_PEAK
                                                              : loudnessModes | EBUR128_MODE_TRUE_PEAK;

        // The meter's library writes past its buffers at some rates far below
        // any recording's (16 and 17 Hz): outside the range there is no meter.
        if (channels > 0 && channels <= MediaLimits::maxDecodedChannels && isSupportedSampleRate (sampleRate))
            if (auto* meter = ebur128_init ((unsigned int) channels, (unsigned long) sampleRate, modes))
                state = std::make_unique<State> (meter);

        frames.resize ((size_t) (chunk * juce::jmax (1, channels)));
    }

    LoudnessMeter::~LoudnessMeter() = default;

    void LoudnessMeter::add (const juce::AudioBuffer<float>& block, int start, int numFrames)
    {
        if (state == nullptr)
            return;

        for (int pos = 0; pos < numFrames; pos += chunk)
        {
            const auto count = juce::jmin (chunk, numFrames - pos);

            // A sample that is not a finite number counts as silence, as the
            // plug-in takes it: one would leave the meter's filters not a
            // number for the rest of the file.
            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const auto sample = block.getSample (ch, start + pos + i);
                    frames[(size_t) (i * numChannels + ch)] = std::isfinite (sample) ? sample : 0.0f;
                }

            ebur128_add_frames_float (state->meter, frames.data(), (size_t) count);
        }
    }

    Loudness LoudnessMeter::result() const
    {
        Loudness result { minusInfinity, 0.0, minusInfinity, minusInfinity };

        if (state == nullptr)
            return result;

        auto truePeak = 0.0, samplePeak = 0.0;

        if (measures == Measures::integrated)
        {
            ebur128_loudness_global (state->meter, &result.integratedLufs);
            return result;
        }

        if (measures != Measures::truePeak)
        {
            ebur128_loudness_global (state->meter, &result.integratedLufs);
            ebur128_loudness_range (state->meter, &result.rangeLu);

            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto channelPeak = 0.0;
                ebur128_sample_peak (state->meter, (unsigned int) ch, &channelPeak);
                samplePeak = juce::jmax (samplePeak, channelPeak);
            }
        }

        if (measures != Measures::loudness)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto channelPeak = 0.0;
                ebur128_true_peak (state->meter, (unsigned int) ch, &channelPeak);
                truePeak = juce::jmax (truePeak, channelPeak);
            }
        }

        result.truePeakDbtp = decibels (truePeak);
        result.samplePeakDbfs = decibels (samplePeak);
        return result;
    }

    Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        LoudnessMeter meter (audio.getNumChannels(), sampleRate);
        meter.add (audio, 0, audio.getNumSamples());
        return meter.result();
    }

    juce::String describe (const Loudness& loudness)
    {
        return figure (loudness.integratedLufs) + " LUFS, range " + figure (loudness.rangeLu)
               + " LU, true peak " + figure (loudness.truePeakDbtp) + " dBTP";
    }
}
