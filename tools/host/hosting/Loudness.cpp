/*
 * Runs a whole buffer through a libebur128 meter and collects its readings in a Loudness, which
 * describe() prints with one decimal. The meter wants interleaved frames while the buffer keeps
 * its channels apart, so the samples are rearranged chunk by chunk on the way. Without channels, a
 * positive rate or a meter, both levels stay at minus infinity and the range at 0.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QuorlinHost
{
    namespace
    {
        struct MeterDeleter
        {
            void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
        };

        juce::String figure (double value)
        {
            // Any value that is not finite, NaN included, prints as -inf.
            return std::isfinite (value) ? juce::String (value, 1) : juce::String ("-inf");
        }
    }

    Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        constexpr auto minusInfinity = -std::numeric_limits<double>::infinity();
        Loudness result { minusInfinity, 0.0, minusInfinity };

        const auto channels = audio.getNumChannels();

        if (channels == 0 || sampleRate <= 0.0)
            return result;

        const std::unique_ptr<ebur128_state, MeterDeleter> meter (
            ebur128_init ((unsigned int) channels, (unsigned long) sampleRate,
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK));

        if (meter == nullptr)
            return result;

        constexpr int chunk = 4096;
        std::vector<float> frames ((size_t) (chunk * channels));

        for (int pos = 0; pos < audio.getNumSamples(); pos += chunk)
        {
            const auto count = juce::jmin (chunk, audio.getNumSamples() - pos);

            // Frame i of channel ch lands at i * channels + ch, so in stereo frame 3 of the right
            // channel goes to index 7.
            for (int i = 0; i < count; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    frames[(size_t) (i * channels + ch)] = audio.getSample (ch, pos + i);

            ebur128_add_frames_float (meter.get(), frames.data(), (size_t) count);
        }

        ebur128_loudness_global (meter.get(), &result.integratedLufs);
        ebur128_loudness_range (meter.get(), &result.rangeLu);

        auto peak = 0.0;

        for (int ch = 0; ch < channels; ++ch)
        {
            auto channelPeak = 0.0;
            ebur128_true_peak (meter.get(), (unsigned int) ch, &channelPeak);
            peak = juce::jmax (peak, channelPeak);
        }

        // The meter gives the peak as linear amplitude, so 0.5 becomes about -6.0 dBTP. A peak of
        // zero has no logarithm and is set to minus infinity directly.
        result.truePeakDbtp = peak > 0.0 ? 20.0 * std::log10 (peak) : minusInfinity;
        return result;
    }

    juce::String describe (const Loudness& loudness)
    {
        return figure (loudness.integratedLufs) + " LUFS, range " + figure (loudness.rangeLu)
             + " LU, true peak " + figure (loudness.truePeakDbtp) + " dBTP";
    }
}
