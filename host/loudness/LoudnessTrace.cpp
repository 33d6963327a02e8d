/*
 * Measures up to three streams of one render and turns them into the curves of the loudness plot.
 * Each stream has its own Stream object, which cuts the incoming blocks, whatever their size, into
 * points of 100 ms and keeps a short-term loudness and a sum of squares for each. curves then
 * walks the points, takes the loudness from the input and output, and compares their mean squares
 * over a sliding window to get the gain. The streams share no state, so they may be fed in any
 * order among themselves, but the blocks of one stream must arrive in time order.
 */
#include "LoudnessTrace.h"

#include "audiofiles/MediaLimits.h"

#include <ebur128.h>

#include <array>
#include <cmath>
#include <limits>

namespace QuorlinHost
{
    namespace
    {
        // Stands for "no value" in the curves; readers recognise such a point by its not being
        // finite.
        constexpr auto minusInfinity = -std::numeric_limits<float>::infinity();

        // Short-term loudness covers 30 points of 100 ms; the gain, 4 of them.
        constexpr int shortTermPoints = 30;
        constexpr int gainWindowPoints = 4;

        struct MeterDeleter
        {
            void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
        };

        // NaN and plus infinity also become minus infinity, so a curve has just one mark for a
        // missing value.
        float finiteOrMinusInfinity (double value)
        {
            return std::isfinite (value) ? (float) value : minusInfinity;
        }
    }

    /** One stream's figures: per point, its short-term loudness and its plain
        mean square. The K-weighted energy of every 100 ms comes from the
        meter; the short-term loudness is their mean over the last 3 s, which
        is what the meter's own short-term reading sums, without summing 3 s
        of audio again at every point. */
    class LoudnessTrace::Stream
    {
    public:
        Stream (int numChannelsIn, double sampleRate)
            : numChannels (juce::jmax (0, numChannelsIn)),
              pointFrames (isSupportedSampleRate (sampleRate) ? (int) (sampleRate * 100.0 / 1000.0) : 0)
        {
            // Without channels or with an unsupported rate the meter stays null; add then does
            // nothing and the stream has no points. The short-term mode lets the meter look back
            // over the 3 s that shortTerm may ask for.
            if (numChannels > 0 && pointFrames > 0)
                meter.reset (ebur128_init ((unsigned int) numChannels, (unsigned long) sampleRate, EBUR128_MODE_S));

            if (meter != nullptr)
                interleaved.resize ((size_t) (chunkFrames * numChannels));
        }

        void add (const float* const* channels, int numFrames)
        {
            if (meter == nullptr || channels == nullptr)
                return;

            for (auto pos = 0; pos < numFrames;)
            {
                // A piece ends at the block's end, the point's end or the buffer's end, whichever
                // is first. At 48000 Hz a point has 4800 frames: a first block of 4096 goes in as
                // four pieces of 1024, and the next block starts with 704. Pieces must not cross a
                // point's end, as completePoint reads the meter exactly there.
                const auto count = juce::jmin (numFrames - pos, pointFrames - framesInPoint, chunkFrames);

                // Anything but a finite sample would stay in the meter's filters for good.
                for (auto ch = 0; ch < numChannels; ++ch)
                {
                    const auto* source = channels[ch] + pos;

                    for (auto i = 0; i < count; ++i)
                    {
                        const auto sample = std::isfinite (source[i]) ? source[i] : 0.0f;
                        interleaved[(size_t) (i * numChannels + ch)] = sample;
                        pointSquares += (double) sample * (double) sample;
                    }
                }

                ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) count);
                framesInPoint += count;
                pos += count;

                if (framesInPoint == pointFrames)
                    completePoint();
            }
        }

        /** Points so far, counting a last part-filled one. */
        size_t numPoints() const noexcept { return shortTermLufs.size() + (framesInPoint > 0 ? 1 : 0); }

        // A point this stream does not have gives minus infinity, so streams of different lengths
        // can be read with the same index.
        float shortTerm (size_t point) const
        {
            if (point < shortTermLufs.size())
                return shortTermLufs[point];

            // Complete points were answered above, so this matches just a part-filled last one,
            // which also means that a meter exists.
            if (point + 1 == numPoints())
            {
                // The meter's own reading for a last point shorter than the others.
                auto lufs = 0.0;
                return ebur128_loudness_shortterm (meter.get(), &lufs) == EBUR128_SUCCESS ? finiteOrMinusInfinity (lufs)
                                                                                          : minusInfinity;
            }

            return minusInfinity;
        }

        /** The sum of squares (all channels) and the number of samples of the points [first, last]. */
        std::pair<double, double> squaresOver (size_t first, size_t last) const
        {
            auto squares = 0.0, samples = 0.0;

            for (auto point = first; point <= last && point < numPoints(); ++point)
            {
                if (point < pointSquareSums.size())
                {
                    squares += (double) pointSquareSums[point];
                    // Samples are counted along with the squares so that a short last point weighs
                    // only as much as it holds. Three full stereo points at 48000 Hz and 1200
                    // frames more make 31200 samples.
                    samples += (double) pointFrames * numChannels;
                }
                else
                {
                    squares += pointSquares;
                    samples += (double) framesInPoint * numChannels;
                }
            }

            return { squares, samples };
        }

        double secondsPerPoint (double sampleRate) const noexcept { return pointFrames > 0 ? pointFrames / sampleRate : 0.1; }

    private:
        void completePoint()
        {
            auto lufs = 0.0;
            // Silence reads as minus infinity and counts as zero energy, so it lowers the mean
            // without spoiling the sum.
            const auto measured = ebur128_loudness_window (meter.get(), 100, &lufs) == EBUR128_SUCCESS && std::isfinite (lufs);
            // Undoes the loudness formula, since energies can be averaged and decibels cannot. -23
            // LUFS becomes about 0.00588.
            const auto energy = measured ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;

            // The number of finished points is this point's index, so point 30 overwrites point 0,
            // the oldest. This has to happen before the push_back below changes that number.
            recentEnergies[(size_t) (shortTermLufs.size() % recentEnergies.size())] = energy;
            auto sum = 0.0;

            for (const auto e : recentEnergies)
                sum += e;

            // Divides by all 30 slots even when fewer are filled, the rest being zero. A first
            // point at -23 LUFS therefore gives about -37.8, and the curve climbs during the first
            // 3 s.
            shortTermLufs.push_back (sum > 0.0 ? finiteOrMinusInfinity (10.0 * std::log10 (sum / shortTermPoints) - 0.691)
                                               : minusInfinity);
            pointSquareSums.push_back ((float) pointSquares);
            pointSquares = 0.0;
            // numPoints takes a nonzero count as a part-filled point, so without this reset the
            // finished point would be counted twice.
            framesInPoint = 0;
        }

        static constexpr int chunkFrames = 1024;

        const int numChannels;
        const int pointFrames;
        std::unique_ptr<ebur128_state, MeterDeleter> meter;
        std::vector<float> interleaved;
        std::array<double, shortTermPoints> recentEnergies {};
        std::vector<float> shortTermLufs, pointSquareSums;
        double pointSquares = 0.0;
        int framesInPoint = 0;
    };

    LoudnessTrace::LoudnessTrace (int numChannels, double sampleRate)
        : input (std::make_unique<Stream> (numChannels, sampleRate)),
          output (std::make_unique<Stream> (numChannels, sampleRate)),
          staged (std::make_unique<Stream> (numChannels, sampleRate)),
          rate (sampleRate)
    {
    }

    // Defined here because Stream is a complete type only in this file, and the owning pointers
    // need that to delete it.
    LoudnessTrace::~LoudnessTrace() = default;

    void LoudnessTrace::addInput (const float* const* channels, int numFrames)
    {
        input->add (channels, numFrames);
    }

    void LoudnessTrace::addOutput (const float* const* channels, int numFrames)
    {
        output->add (channels, numFrames);
    }

    void LoudnessTrace::addStaged (const float* const* channels, int numFrames)
    {
        staged->add (channels, numFrames);
    }

    LoudnessCurves LoudnessTrace::curves (double preGainDb, double postGainDb, std::optional<double> targetLufs,
                                          const juce::String& title) const
    {
        LoudnessCurves result;
        result.secondsPerPoint = input->secondsPerPoint (rate);
        result.targetLufs = targetLufs;
        result.title = title;

        const auto points = juce::jmax (input->numPoints(), output->numPoints());
        result.beforeLufs.reserve (points);
        result.afterLufs.reserve (points);
        result.gainDb.reserve (points);

        // Against what went into the plug-in when that was fed, which holds the pre-gain already.
        const auto intoPlugin = staged->numPoints() > 0;
        const auto& reference = intoPlugin ? *staged : *input;
        // The staged audio already contains the pre-gain; subtracting it again would make the gain
        // too low.
        const auto preGain = std::isfinite (preGainDb) && ! intoPlugin ? preGainDb : 0.0;
        const auto postGain = std::isfinite (postGainDb) ? postGainDb : 0.0;
        // The gate applies to the level after the pre-gain. With 6 dB of pre-gain, the reference
        // may be 6 dB quieter and still pass.
        const auto gateMeanSquare = std::pow (10.0, (gainGateDbfs - preGain) / 10.0);

        for (size_t point = 0; point < points; ++point)
        {
            result.beforeLufs.push_back (input->shortTerm (point));
            result.afterLufs.push_back (output->shortTerm (point) + (float) postGain);

            // The window ends at the current point and is shorter at the start: point 2 uses
            // points 0 to 2, point 5 uses 2 to 5.
            const auto first = point + 1 >= (size_t) gainWindowPoints ? point + 1 - (size_t) gainWindowPoints : 0;
            const auto [inSquares, inSamples] = reference.squaresOver (first, point);
            const auto [outSquares, outSamples] = output->squaresOver (first, point);

            auto gain = (double) minusInfinity;

            // The sample counts guard the divisions, and the output test keeps zero out of the
            // logarithm. Mean squares of 0.01 in and 0.04 out with 2 dB of pre-gain give 6.02 - 2
            // = 4.02 dB. The post-gain is left out here; it raises only the loudness after.
            if (inSamples > 0.0 && outSamples > 0.0 && inSquares / inSamples > gateMeanSquare && outSquares > 0.0)
                gain = 10.0 * std::log10 ((outSquares / outSamples) / (inSquares / inSamples)) - preGain;

            result.gainDb.push_back (finiteOrMinusInfinity (gain));
        }

        return result;
    }
}
