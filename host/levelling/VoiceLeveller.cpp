#include "VoiceLeveller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QuorlinHost
{
    namespace
    {
        // Speech stands this far above the noise floor, or above the absolute
        // silence gate loudness meters use, whichever is higher.
        constexpr double speechAboveFloorDb = 8.0;
        constexpr double silenceGateLufs = -70.0;

        // The floor is the level the quietest tenth of the frames stays under.
        constexpr double floorPercentile = 0.1;

        // Gaps this short are breaths between words and phrases of one talker;
        // bursts this short are clicks and plosives, not speech; a phrase's
        // decay after its last loud frame still counts as speech.
        constexpr double holdSeconds = 0.5;
        constexpr double shortestSpeechSeconds = 0.3;
        constexpr double hangoverSeconds = 0.2;

        // A pause this long ends a passage: what follows may be another talker,
        // whose level is estimated from its own frames only.
        constexpr double passageGapSeconds = 0.6;

        // The speech level of a frame: the energy of its passage's speech frames this far either side.
        constexpr double levelWindowSeconds = 2.0;

        // The loud speech: the level that this share of the speech stays under.
        constexpr double loudSpeechPercentile = 0.9;

        // Around a lifted passage its pauses sit a little below 0 dB: that share
        // of the lift, up to a limit. The plug-in's gate closes more slowly
        // after the louder speech it now gets and lifts the start of each
        // pause further; this keeps the room noise there where it was.
        constexpr double pauseDipShare = 0.15;
        constexpr double maxPauseDipDb = 3.0;

        // The curve is smoothed twice over this span, rounding the corners of its ramps.
        constexpr double smoothingSeconds = 0.35;

        constexpr double kWeightingOffsetDb = -0.691;
        constexpr float noLevel = -200.0f;

        double decibels (double power) { return power > 0.0 ? 10.0 * std::log10 (power) : (double) noLevel; }

        double percentile (std::vector<float> values, double fraction)
        {
            if (values.empty())
                return noLevel;

            const auto index = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, std::floor (fraction * (double) values.size()));
            std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
            return values[index];
        }

        int framesIn (double seconds) { return juce::jmax (1, (int) std::lround (seconds / VoiceLeveller::frameSeconds)); }

        /** The highest curve at or under the limits that moves at most step per frame. */
        std::vector<float> slewLimitedUnder (std::vector<float> limits, float step)
        {
            for (size_t i = 1; i < limits.size(); ++i)
                limits[i] = juce::jmin (limits[i], limits[i - 1] + step);

            for (size_t i = limits.size(); i-- > 1;)
                limits[i - 1] = juce::jmin (limits[i - 1], limits[i] + step);

            return limits;
        }

        /** A centred moving average; near the ends, over the frames there are. It moves no faster than its input. */
        std::vector<float> movingAverage (const std::vector<float>& values, int halfWidth)
        {
            const auto n = (int) values.size();
            std::vector<double> sums ((size_t) n + 1, 0.0);

            for (int i = 0; i < n; ++i)
                sums[(size_t) i + 1] = sums[(size_t) i] + values[(size_t) i];

            std::vector<float> averaged ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                const auto low = juce::jmax (0, i - halfWidth), high = juce::jmin (n, i + halfWidth + 1);
                averaged[(size_t) i] = (float) ((sums[(size_t) high] - sums[(size_t) low]) / (double) (high - low));
            }

            return averaged;
        }

        /** Runs of frames marked true, as [start, end). */
        std::vector<std::pair<int, int>> runsOf (const std::vector<bool>& marks)
        {
            std::vector<std::pair<int, int>> runs;
            const auto n = (int) marks.size();

            for (int i = 0; i < n;)
            {
                if (! marks[(size_t) i])
                {
                    ++i;
                    continue;
                }

                auto end = i;

                while (end < n && marks[(size_t) end])
                    ++end;

                runs.push_back ({ i, end });
                i = end;
            }

            return runs;
        }

        /** Which frames are speech: those well above the floor, with the short
            gaps between them, less bursts too short to be speech, and a
            hangover after each phrase. */
        std::vector<bool> findSpeech (const std::vector<float>& levels)
        {
            const auto n = (int) levels.size();
            const auto threshold = juce::jmax (percentile (levels, floorPercentile) + speechAboveFloorDb, silenceGateLufs);
            std::vector<bool> speech ((size_t) n);

            for (int i = 0; i < n; ++i)
                speech[(size_t) i] = levels[(size_t) i] > threshold;

            const auto runs = runsOf (speech);

            for (size_t r = 1; r < runs.size(); ++r)
                if (runs[r].first - runs[r - 1].second < framesIn (holdSeconds))
                    std::fill (speech.begin() + runs[r - 1].second, speech.begin() + runs[r].first, true);

            for (const auto& [start, end] : runsOf (speech))
            {
                if (end - start < framesIn (shortestSpeechSeconds))
                    std::fill (speech.begin() + start, speech.begin() + end, false);
                else
                    std::fill (speech.begin() + end, speech.begin() + juce::jmin (n, end + framesIn (hangoverSeconds)), true);
            }

            return speech;
        }

        /** Each speech frame's level (K-weighted, after the pre-gain): the
            energy of the speech frames of its passage around it, so a talker
            after a pause is measured on their own speech. Elsewhere noLevel. */
        std::vector<float> passageSpeechLevels (const std::vector<float>& energies, double preGainPower, const std::vector<bool>& speech)
        {
            const auto n = (int) energies.size();
            std::vector<double> energySums ((size_t) n + 1, 0.0);
            std::vector<int> speechCounts ((size_t) n + 1, 0);

            for (int i = 0; i < n; ++i)
            {
                const auto isSpeech = speech[(size_t) i];
                energySums[(size_t) i + 1] = energySums[(size_t) i] + (isSpeech ? energies[(size_t) i] * preGainPower : 0.0);
                speechCounts[(size_t) i + 1] = speechCounts[(size_t) i] + (isSpeech ? 1 : 0);
            }

            std::vector<float> levels ((size_t) n, noLevel);
            const auto runs = runsOf (speech);
            const auto window = framesIn (levelWindowSeconds);

            for (size_t r = 0; r < runs.size();)
            {
                auto last = r;

                while (last + 1 < runs.size() && runs[last + 1].first - runs[last].second < framesIn (passageGapSeconds))
                    ++last;

                const auto passageStart = runs[r].first, passageEnd = runs[last].second;

                for (int i = passageStart; i < passageEnd; ++i)
                {
                    if (! speech[(size_t) i])
                        continue;

                    const auto low = juce::jmax (passageStart, i - window), high = juce::jmin (passageEnd, i + window + 1);
                    const auto count = speechCounts[(size_t) high] - speechCounts[(size_t) low];
                    const auto energy = (energySums[(size_t) high] - energySums[(size_t) low]) / (double) juce::jmax (1, count);
                    levels[(size_t) i] = (float) (decibels (energy) + kWeightingOffsetDb);
                }

                r = last + 1;
            }

            return levels;
        }

        /** Every frame takes the value of the nearest speech frame (0 where there is no speech at all). */
        std::vector<float> fromNearestSpeech (std::vector<float> values, const std::vector<bool>& speech)
        {
            const auto n = (int) values.size();
            constexpr auto none = std::numeric_limits<int>::max();
            std::vector<int> distance ((size_t) n, none);

            for (int i = 0; i < n; ++i)
            {
                if (speech[(size_t) i])
                {
                    distance[(size_t) i] = 0;
                }
                else
                {
                    values[(size_t) i] = 0.0f;

                    if (i > 0 && distance[(size_t) i - 1] != none)
                    {
                        values[(size_t) i] = values[(size_t) i - 1];
                        distance[(size_t) i] = distance[(size_t) i - 1] + 1;
                    }
                }
            }

            for (int i = n - 1; i-- > 0;)
            {
                if (distance[(size_t) i + 1] != none && distance[(size_t) i + 1] + 1 < distance[(size_t) i])
                {
                    values[(size_t) i] = values[(size_t) i + 1];
                    distance[(size_t) i] = distance[(size_t) i + 1] + 1;
                }
            }

            return values;
        }

        /** The most each frame may be lifted (0 to the largest lift) before a
            sample peak of it or of its neighbours, between whose gains its
            samples are interpolated, passes the ceiling. */
        std::vector<float> peakLimitsOf (const std::vector<float>& peaks, double preGainDb)
        {
            const auto n = (int) peaks.size();
            std::vector<float> limits ((size_t) n);

            for (int i = 0; i < n; ++i)
            {
                auto peak = peaks[(size_t) i];

                if (i > 0)
                    peak = juce::jmax (peak, peaks[(size_t) i - 1]);

                if (i + 1 < n)
                    peak = juce::jmax (peak, peaks[(size_t) i + 1]);

                const auto peakDb = peak > 0.0f ? 20.0 * std::log10 ((double) peak) + preGainDb : (double) noLevel;
                limits[(size_t) i] = (float) juce::jlimit (0.0, VoiceLeveller::maxBoostDb, VoiceLeveller::peakCeilingDbfs - peakDb);
            }

            return limits;
        }
    }

    /** The two filters of the K-weighting (a high shelf for the head, a high
        pass), for any sample rate, as the loudness standard derives them. */
    class VoiceLeveller::KWeighting
    {
    public:
        explicit KWeighting (double sampleRate)
        {
            // At a rate too low for the shelf, which acts above 1.7 kHz, the level is the plain one.
            if (! (sampleRate > 4000.0 && sampleRate < 1.0e7))
                return;

            const auto rate = sampleRate;

            {
                constexpr auto f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
                const auto k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
                const auto vh = std::pow (10.0, gainDb / 20.0);
                const auto vb = std::pow (vh, 0.4996667741545416);
                const auto a0 = 1.0 + k / q + k * k;
                shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
            }

            {
                constexpr auto f0 = 38.13547087602444, q = 0.5003270373238773;
                const auto k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
                const auto a0 = 1.0 + k / q + k * k;
                highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
            }
        }

        /** Adds the squares of the weighted samples to squares, one by one, so the
            sum does not depend on how the file is cut into blocks; the largest
            magnitude goes into peak. */
        void process (const float* samples, int count, double& squares, float& peak) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const auto x = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                peak = juce::jmax (peak, std::abs (x));
                const auto y = highPass.process (shelf.process ((double) x));
                squares += y * y;
            }
        }

    private:
        struct Biquad
        {
            double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
            double z1 = 0.0, z2 = 0.0;

            Biquad() = default;
            Biquad (double nb0, double nb1, double nb2, double na1, double na2)
                : b0 (nb0), b1 (nb1), b2 (nb2), a1 (na1), a2 (na2)
            {
            }

            double process (double x) noexcept
            {
                const auto y = b0 * x + z1;
                z1 = b1 * x - a1 * y + z2;
                z2 = b2 * x - a2 * y;
                return y;
            }
        };

        Biquad shelf, highPass;
    };

    VoiceLeveller::VoiceLeveller (int numChannelsIn, double rate)
        : numChannels (juce::jmax (0, numChannelsIn)),
          sampleRate (rate),
          frameLength (juce::jmax (1, (int) std::lround ((rate > 0.0 && rate < 1.0e7 ? rate : 48000.0) * frameSeconds)))
    {
        for (int ch = 0; ch < numChannels; ++ch)
            filters.emplace_back (sampleRate);

        energiesInFrame.assign ((size_t) numChannels, 0.0);
    }

    VoiceLeveller::~VoiceLeveller() = default;

    void VoiceLeveller::measure (const juce::AudioBuffer<float>& block, int numFrames)
    {
        const auto channels = juce::jmin (numChannels, block.getNumChannels());

        for (int pos = 0; pos < numFrames;)
        {
            const auto count = juce::jmin (numFrames - pos, frameLength - framesInFrame);

            for (int ch = 0; ch < channels; ++ch)
                filters[(size_t) ch].process (block.getReadPointer (ch, pos), count, energiesInFrame[(size_t) ch], peakInFrame);

            framesInFrame += count;
            pos += count;

            if (framesInFrame == frameLength)
                finishFrame();
        }
    }

    void VoiceLeveller::finishFrame()
    {
        auto energy = 0.0;

        for (auto& channelEnergy : energiesInFrame)
        {
            energy += channelEnergy;
            channelEnergy = 0.0;
        }

        const auto meanSquare = energy / (double) juce::jmax (1, framesInFrame);
        frameEnergies.push_back (std::isfinite (meanSquare) ? (float) meanSquare : 0.0f);
        framePeaks.push_back (peakInFrame);
        peakInFrame = 0.0f;
        framesInFrame = 0;
    }

    void VoiceLeveller::plan (double preGainDb)
    {
        if (framesInFrame > 0)
            finishFrame();

        const auto n = (int) frameEnergies.size();
        const auto preGain = std::isfinite (preGainDb) ? preGainDb : 0.0;
        const auto preGainPower = std::pow (10.0, preGain / 10.0);
        gainsDb.assign ((size_t) n, 0.0f);
        gainFactors.assign ((size_t) n, 1.0f);

        if (n == 0)
            return;

        std::vector<float> levels ((size_t) n);

        for (int i = 0; i < n; ++i)
            levels[(size_t) i] = (float) (decibels (frameEnergies[(size_t) i] * preGainPower) + kWeightingOffsetDb);

        const auto speech = findSpeech (levels);
        const auto speechLevels = passageSpeechLevels (frameEnergies, preGainPower, speech);
        std::vector<float> speechLevelsHeard;

        for (int i = 0; i < n; ++i)
            if (speech[(size_t) i])
                speechLevelsHeard.push_back (speechLevels[(size_t) i]);

        if (speechLevelsHeard.empty())
            return;

        const auto target = percentile (speechLevelsHeard, loudSpeechPercentile);
        std::vector<float> speechGains ((size_t) n, 0.0f);

        for (int i = 0; i < n; ++i)
        {
            if (! speech[(size_t) i])
                continue;

            const auto shortfall = target - (double) speechLevels[(size_t) i];
            const auto beyondDeadBand = shortfall > deadBandDb ? shortfall - deadBandDb
                                                               : (shortfall < -deadBandDb ? shortfall + deadBandDb : 0.0);
            speechGains[(size_t) i] = (float) juce::jlimit (-maxCutDb, maxBoostDb, beyondDeadBand);
        }

        // What the gain may reach at each frame: toward the target in speech;
        // in a pause, no more than 0 dB (less next to lifted speech), so the
        // gain has fallen back by the time the speech ends, and the room noise
        // between phrases stays where it was.
        const auto nearestGains = fromNearestSpeech (speechGains, speech);
        const auto peakLimits = peakLimitsOf (framePeaks, preGain);
        std::vector<float> limits ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto nearest = nearestGains[(size_t) i];
            const auto pauseGain = juce::jmin (0.0f, nearest) - (float) juce::jlimit (0.0, maxPauseDipDb, nearest * pauseDipShare);
            const auto reach = speech[(size_t) i] ? nearest : pauseGain;
            limits[(size_t) i] = juce::jmin (reach, peakLimits[(size_t) i]);
        }

        // The largest step between two frames that keeps the bound at every
        // sample, with the factor moving in a straight line between them: the
        // decibels move fastest at the lower end of such a line.
        const auto frameDuration = (double) frameLength / (sampleRate > 0.0 ? sampleRate : 48000.0);
        const auto step = (float) (20.0 * std::log10 (1.0 + maxSlewDbPerSecond * frameDuration * std::log (10.0) / 20.0));
        const auto halfWidth = framesIn (smoothingSeconds) / 2;
        const auto smoothed = movingAverage (movingAverage (slewLimitedUnder (limits, step), halfWidth), halfWidth);
        const auto peakGuard = slewLimitedUnder (peakLimits, step);

        for (int i = 0; i < n; ++i)
        {
            const auto gain = juce::jmin (smoothed[(size_t) i], peakGuard[(size_t) i]);
            gainsDb[(size_t) i] = std::isfinite (gain) ? gain : 0.0f;
            gainFactors[(size_t) i] = (float) std::pow (10.0, gainsDb[(size_t) i] / 20.0);
        }
    }

    double VoiceLeveller::gainFactorAt (juce::int64 frame) const
    {
        return gainFactors[(size_t) juce::jlimit ((juce::int64) 0, (juce::int64) gainFactors.size() - 1, frame)];
    }

    void VoiceLeveller::apply (juce::AudioBuffer<float>& block, juce::int64 position, int numFrames) const
    {
        if (gainFactors.empty())
            return;

        const auto channels = juce::jmin (numChannels, block.getNumChannels());

        // Each curve point stands at the middle of its frame; between two, the
        // factor moves in a straight line. Each sample's factor comes from its
        // position alone, so the result does not depend on the blocks.
        const auto framesPerSample = 1.0 / frameLength;
        auto* const* samples = block.getArrayOfWritePointers();

        for (int pos = 0; pos < numFrames;)
        {
            const auto first = position + pos;
            const auto frame = (juce::int64) std::floor (((double) first + 0.5) * framesPerSample - 0.5);
            const auto nextFrameStarts = (juce::int64) std::ceil (((double) frame + 1.5) * frameLength - 0.5);
            const auto count = (int) juce::jlimit ((juce::int64) 1, (juce::int64) (numFrames - pos), nextFrameStarts - first);
            const auto from = gainFactorAt (frame), change = gainFactorAt (frame + 1) - from;

            for (int i = 0; i < count; ++i)
            {
                const auto fraction = ((double) (first + i) + 0.5) * framesPerSample - 0.5 - (double) frame;
                const auto factor = (float) (from + change * fraction);

                for (int ch = 0; ch < channels; ++ch)
                    samples[ch][pos + i] *= factor;
            }

            pos += count;
        }
    }

    double VoiceLeveller::gainDbAt (double seconds) const
    {
        if (gainsDb.empty() || ! std::isfinite (seconds))
            return 0.0;

        const auto t = juce::jlimit (0.0, (double) gainsDb.size() - 1.0, seconds * sampleRate / frameLength - 0.5);
        const auto frame = (size_t) std::floor (t);
        const auto next = juce::jmin (frame + 1, gainsDb.size() - 1);
        return gainsDb[frame] + (gainsDb[next] - gainsDb[frame]) * (t - (double) frame);
    }

    juce::Range<double> VoiceLeveller::gainRangeDb() const
    {
        if (gainsDb.empty())
            return {};

        const auto [low, high] = std::minmax_element (gainsDb.begin(), gainsDb.end());
        return { (double) *low, (double) *high };
    }
}
