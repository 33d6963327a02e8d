#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        // The limiter aims this far under its ceiling: meters interpolate the
        // peaks with filters of their own, and the output may be rounded to
        // fewer bits.
        constexpr double aimUnderCeilingDb = 0.15;

        // A stretch counts as limited when its reduction reaches this much.
        constexpr float actingDb = 0.01f;

        int powerOfTwoAtLeast (int n)
        {
            auto size = 1;

            while (size < n)
                size *= 2;

            return size;
        }

        double validRate (double rate) { return rate > 0.0 && rate < 1.0e7 ? rate : 48000.0; }

        float reductionDb (float gain) { return gain < 1.0f ? -20.0f * std::log10 (juce::jmax (gain, 1.0e-6f)) : 0.0f; }

        int nextInRing (int index, int size) { return index + 1 == size ? 0 : index + 1; }
    }

    TruePeakLimiter::TruePeakLimiter (int numChannelsIn, double rate, double ceilingDbtp)
        : numChannels (juce::jlimit (1, 8, numChannelsIn)),
          sampleRate (validRate (rate)),
          ceilingGain ((float) std::pow (10.0, ((std::isfinite (ceilingDbtp) ? juce::jmin (ceilingDbtp, 0.0) : -1.0) - aimUnderCeilingDb) / 20.0)),
          lookahead (juce::jmax (2, (int) std::lround (sampleRate * lookaheadSeconds))),
          latency (halfTaps + lookahead - 1),
          releaseCoefficient (1.0 - std::exp (-1.0 / (sampleRate * releaseSeconds))),
          recordLength (juce::jmax (1, (int) std::lround (sampleRate * recordSeconds)))
    {
        // Windowed-sinc interpolation at a quarter, a half and three quarters
        // of the way from a sample to the next, from the samples either side.
        for (int phase = 0; phase < phases; ++phase)
        {
            const auto fraction = (double) phase / phases;
            auto sum = 0.0;

            for (int k = 0; k < 2 * halfTaps; ++k)
            {
                const auto t = fraction - (double) (k - halfTaps + 1);
                const auto sinc = std::abs (t) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
                const auto window = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * t / (double) halfTaps));
                interpolator[(size_t) phase][(size_t) k] = (float) (sinc * window);
                sum += sinc * window;
            }

            for (auto& tap : interpolator[(size_t) phase])
                tap = (float) (tap / sum);
        }

        historyLength = powerOfTwoAtLeast (latency + 2 * halfTaps + 2);
        history.assign ((size_t) numChannels, std::vector<float> ((size_t) historyLength, 0.0f));
        chunkInput.assign ((size_t) numChannels, std::vector<float> ((size_t) (2 * halfTaps - 1 + chunkFrames), 0.0f));
        following.assign ((size_t) numChannels, std::vector<float> ((size_t) chunkFrames, 0.0f));
        previousIntervals.assign ((size_t) numChannels, 0.0f);
        minimaIndices.assign ((size_t) lookahead + 1, 0);
        minimaValues.assign ((size_t) lookahead + 1, 1.0f);
        averageRing.assign ((size_t) lookahead, 1.0f);
        averageSum = (double) lookahead;
        record.reserve (1024);
    }

    void TruePeakLimiter::findIntervalPeaks (const float* const* samples, int channels, int start, int numFrames) noexcept
    {
        // The three points between each sample and the next, for the samples
        // halfTaps before each new one: the window holds the 2 * halfTaps - 1
        // inputs before the chunk, then the chunk's own.
        constexpr auto kept = 2 * halfTaps - 1;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* const line = chunkInput[(size_t) ch].data();
            auto* const peaks = following[(size_t) ch].data();

            for (int i = 0; i < numFrames; ++i)
            {
                const auto x = ch < channels ? samples[ch][start + i] : 0.0f;
                line[kept + i] = std::isfinite (x) ? x : 0.0f;
                peaks[i] = 0.0f;
            }

            for (int phase = 1; phase < phases; ++phase)
            {
                const auto& taps = interpolator[(size_t) phase];
                std::array<float, chunkFrames> values {};

                for (int k = 0; k < 2 * halfTaps; ++k)
                    for (int i = 0; i < numFrames; ++i)
                        values[(size_t) i] += taps[(size_t) k] * line[i + k];

                for (int i = 0; i < numFrames; ++i)
                    peaks[i] = juce::jmax (peaks[i], std::abs (values[(size_t) i]));
            }

            std::copy (line + numFrames, line + numFrames + kept, line);
        }
    }

    inline float TruePeakLimiter::neededGain (const float* input, int inChunk)
    {
        const auto mask = historyLength - 1;
        const auto newest = samplesIn;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = input[ch];
            history[(size_t) ch][(size_t) (newest & mask)] = std::isfinite (x) ? x : 0.0f;
        }

        ++samplesIn;

        // The sample whose neighbourhood is now known on both sides.
        const auto centre = newest - halfTaps;
        auto need = 1.0f;

        if (centre >= 0)
        {
            auto peak = 0.0f;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto next = following[(size_t) ch][(size_t) inChunk];
                const auto here = std::abs (history[(size_t) ch][(size_t) (centre & mask)]);
                peak = juce::jmax (peak, previousIntervals[(size_t) ch], here, next);
                previousIntervals[(size_t) ch] = next;
            }

            if (peak > ceilingGain)
                need = ceilingGain / peak;
        }

        return need;
    }

    inline float TruePeakLimiter::heldGain (juce::int64 newest, float need)
    {
        // The least gain needed within the lookahead: a running minimum over
        // a queue of candidates, each smaller than the ones before it.
        const auto capacity = lookahead + 1;

        const auto slot = [capacity, this] (int offset) {
            const auto index = minimaFirst + offset;
            return (size_t) (index >= capacity ? index - capacity : index);
        };

        while (minimaCount > 0 && minimaValues[slot (minimaCount - 1)] >= need)
            --minimaCount;

        minimaIndices[slot (minimaCount)] = newest;
        minimaValues[slot (minimaCount)] = need;
        ++minimaCount;

        while (minimaIndices[(size_t) minimaFirst] <= newest - lookahead)
        {
            minimaFirst = nextInRing (minimaFirst, capacity);
            --minimaCount;
        }

        return minimaValues[(size_t) minimaFirst];
    }

    inline float TruePeakLimiter::releasedGain (float held)
    {
        released = juce::jmin (held, (float) (released + (1.0f - released) * releaseCoefficient));
        averageSum += (double) released - (double) averageRing[(size_t) averagePosition];
        averageRing[(size_t) averagePosition] = released;
        averagePosition = nextInRing (averagePosition, lookahead);

        return (float) juce::jmin (1.0, averageSum / (double) lookahead);
    }

    float TruePeakLimiter::nextGain (const float* input, int inChunk)
    {
        const auto newest = samplesIn;
        const auto need = neededGain (input, inChunk);
        return releasedGain (heldGain (newest, need));
    }

    void TruePeakLimiter::process (juce::AudioBuffer<float>& block, int start, int numFrames)
    {
        const auto channels = juce::jmin (numChannels, block.getNumChannels());
        auto* const* samples = block.getArrayOfWritePointers();
        const auto mask = historyLength - 1;
        std::array<float, 8> frame {};

        for (int done = 0; done < numFrames; done += chunkFrames)
        {
            const auto chunk = juce::jmin (chunkFrames, numFrames - done);
            findIntervalPeaks (samples, channels, start + done, chunk);

            for (int i = 0; i < chunk; ++i)
            {
                const auto at = start + done + i;

                for (int ch = 0; ch < numChannels; ++ch)
                    frame[(size_t) ch] = ch < channels ? samples[ch][at] : 0.0f;

                const auto gain = nextGain (frame.data(), i);
                const auto out = samplesIn - 1 - latency;

                for (int ch = 0; ch < channels; ++ch)
                    samples[ch][at] = out >= 0 ? history[(size_t) ch][(size_t) (out & mask)] * gain : 0.0f;

                if (out >= 0)
                    note (gain);
            }
        }
    }

    void TruePeakLimiter::flush (juce::AudioBuffer<float>& block)
    {
        block.setSize (juce::jmax (block.getNumChannels(), numChannels), latency, false, false, true);
        block.clear();
        process (block, 0, latency);
    }

    void TruePeakLimiter::note (float gain)
    {
        lowestInStretch = juce::jmin (lowestInStretch, gain);

        if (++samplesInStretch == recordLength)
        {
            record.push_back (reductionDb (lowestInStretch));
            lowest = juce::jmin (lowest, lowestInStretch);
            lowestInStretch = 1.0f;
            samplesInStretch = 0;
        }
    }

    double TruePeakLimiter::largestReductionDb() const noexcept
    {
        return (double) reductionDb (juce::jmin (lowest, lowestInStretch));
    }

    double TruePeakLimiter::typicalReductionDb() const
    {
        std::vector<float> acting;

        for (const auto reduction : record)
            if (reduction >= actingDb)
                acting.push_back (reduction);

        if (samplesInStretch > 0 && reductionDb (lowestInStretch) >= actingDb)
            acting.push_back (reductionDb (lowestInStretch));

        if (acting.empty())
            return 0.0;

        const auto middle = acting.begin() + (std::ptrdiff_t) (acting.size() / 2);
        std::nth_element (acting.begin(), middle, acting.end());
        return (double) *middle;
    }

    double TruePeakLimiter::reductionDbAt (double seconds) const
    {
        if (record.empty() || ! std::isfinite (seconds) || seconds < 0.0)
            return 0.0;

        const auto index = (size_t) juce::jlimit (0.0, (double) record.size() - 1.0, std::floor (seconds / recordSeconds));
        return (double) record[index];
    }
}
