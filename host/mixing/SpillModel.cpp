/*
 * Estimates how each talker's sound leaks into the other tracks, and splits a track's energy per
 * frame into predicted spill and the rest. dominantTracks marks the frames where one track clearly
 * stands alone; fit uses those frames to solve a least-squares filter from that track to each
 * other one, and keeps the filters that explain enough. predict then runs the kept filters over
 * their sources and subtracts the sum. The tracks must share one sample rate and length and keep
 * their order between fit and predict, because paths refer to them by index.
 */
#include "SpillModel.h"

#include "Convolution.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The range of delays a filter covers, source to target. At 8000 Hz the earliest lag is -16
    // samples and the filter has 896 taps, so it spans lags from -16 to 879. The negative part
    // allows for sound that reaches the other track slightly earlier.
    constexpr double longestLagSeconds = 0.11, earliestLagSeconds = -0.002;
    constexpr double soundOverFloorDb = 15.0, dominantDb = 6.0;
    constexpr int mostTrainingFrames = 6000; // a minute
    constexpr double leastExplainedShare = 0.05;

    double percentile (std::vector<float> values, double share)
    {
        if (values.empty())
            return 0.0;

        // The index is cut to a whole number and kept inside the list: a share of 0.1 picks index
        // 60 of 600 values and index 0 of 5. The values are taken by copy because nth_element
        // reorders them.
        const auto at = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, share * (double) values.size());
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        return values[at];
    }

    /** Solves (T + ridge) h = c for the symmetric Toeplitz T of the autocorrelation, by Cholesky. */
    std::vector<double> solveToeplitz (const std::vector<double>& autocorrelation, const std::vector<double>& cross)
    {
        const auto n = cross.size();
        // The ridge adds a ten-thousandth of the source's energy to the diagonal, which keeps the
        // solution steady where the source has little sound at some frequencies. The tiny constant
        // keeps the diagonal above zero for a silent source. The autocorrelation must not be
        // empty.
        const auto ridge = 1.0e-4 * autocorrelation[0] + 1.0e-20;
        std::vector<double> lower (n * n, 0.0);

        for (size_t r = 0; r < n; ++r)
            for (size_t c = 0; c <= r; ++c)
            {
                auto sum = autocorrelation[r - c] + (r == c ? ridge : 0.0);

                for (size_t k = 0; k < c; ++k)
                    sum -= lower[r * n + k] * lower[c * n + k];

                // Rounding can push a diagonal sum to zero or below; the floor keeps the square
                // root real and the later divisions finite.
                lower[r * n + c] = r == c ? std::sqrt (juce::jmax (sum, 1.0e-30)) : sum / lower[c * n + c];
            }

        std::vector<double> y (n), h (n);

        for (size_t r = 0; r < n; ++r)
        {
            auto sum = cross[r];

            for (size_t k = 0; k < r; ++k)
                sum -= lower[r * n + k] * y[k];

            y[r] = sum / lower[r * n + r];
        }

        // Back substitution needs the transpose of the lower triangle, so the row and column
        // indices are swapped against the loop above.
        for (size_t r = n; r-- > 0;)
        {
            auto sum = y[r];

            for (size_t k = r + 1; k < n; ++k)
                sum -= lower[k * n + r] * h[k];

            h[r] = sum / lower[r * n + r];
        }

        return h;
    }

    /** The stretches the source's talker holds (see SpillModel::dominantTracks): its frames with the
        gaps between them under bridgeFrames where no other talker holds the room, so the fit reads
        whole stretches and its normal matrix stands for them but at their edges. At most a minute,
        in whole stretches spread over the file. */
    std::vector<int> trainingFrames (const std::vector<int>& dominant, int source)
    {
        constexpr int bridgeFrames = 30;
        std::vector<std::pair<int, int>> runs;

        for (int f = 0; f < (int) dominant.size(); ++f)
        {
            if (dominant[(size_t) f] != source)
                continue;

            // Runs are half open, so the difference is the gap's length in frames. A run of 100 to
            // 120 followed by a dominant frame 145 has a gap of 25 and becomes 100 to 146, unless
            // another talker holds a frame in between.
            if (! runs.empty() && f - runs.back().second <= bridgeFrames)
            {
                auto clear = true;

                for (int g = runs.back().second; g < f && clear; ++g)
                    clear = dominant[(size_t) g] < 0 || dominant[(size_t) g] == source;

                if (clear)
                {
                    runs.back().second = f + 1;
                    continue;
                }
            }

            runs.push_back ({ f, f + 1 });
        }

        // The total includes the bridged gaps, as these frames are trained on too.
        auto total = 0;

        for (const auto& run : runs)
            total += run.second - run.first;

        // Every so many stretches, so the minute covers the whole file.
        const auto every = juce::jmax (1, (int) std::ceil ((double) total / mostTrainingFrames));
        // With 15000 frames in all, every third run is taken. A single run of 9000 is still taken,
        // and the inner loop cuts it at 6000.
        std::vector<int> frames;

        for (size_t r = 0; r < runs.size(); r += (size_t) every)
            for (int f = runs[r].first; f < runs[r].second && (int) frames.size() < mostTrainingFrames; ++f)
                frames.push_back (f);

        return frames;
    }
}

namespace QuorlinHost
{
    std::vector<float> SpillModel::frameEnergies (const std::vector<float>& samples, double sampleRate)
    {
        const auto perFrame = frameSeconds * sampleRate;
        const auto count = (int) std::ceil ((double) samples.size() / perFrame);
        std::vector<float> energies ((size_t) count, 0.0f);

        for (int f = 0; f < count; ++f)
        {
            // Both bounds are rounded from the frame's number, so a fractional frame length does
            // not drift: at 110.25 samples a frame, the starts are 0, 110, 221, 331 and 441. A
            // short last frame is averaged over the samples it has.
            const auto first = (size_t) std::llround (f * perFrame);
            const auto last = juce::jmin (samples.size(), (size_t) std::llround ((f + 1) * perFrame));
            auto sum = 0.0;

            for (auto s = first; s < last; ++s)
                sum += (double) samples[s] * samples[s];

            energies[(size_t) f] = last > first ? (float) (sum / (double) (last - first)) : 0.0f;
        }

        return energies;
    }

    std::vector<int> SpillModel::dominantTracks (const std::vector<AnalysisSignal>& tracks)
    {
        std::vector<std::vector<float>> energies;
        std::vector<double> thresholds;

        for (const auto& track : tracks)
        {
            energies.push_back (frameEnergies (track.samples, track.sampleRate));
            // The 10th percentile stands for the track's noise floor, and sound must be 15 dB,
            // about 31.6 times, above it. The small constant keeps the threshold above zero for a
            // track with digital silence.
            thresholds.push_back ((percentile (energies.back(), 0.1) + 1.0e-12) * std::pow (10.0, soundOverFloorDb / 10.0));
        }

        const auto dominance = (float) std::pow (10.0, dominantDb / 10.0);
        const auto count = energies.empty() ? (size_t) 0 : energies.front().size();
        std::vector<int> dominant (count, -1);

        for (size_t f = 0; f < count; ++f)
            for (size_t t = 0; t < energies.size(); ++t)
            {
                // A track holds a frame if it is over its own threshold and about 3.98 times as
                // strong as every other one. An energy of 0.04 wins against 0.008 but not against
                // 0.012, where the frame stays -1. Two tracks cannot both win, so the order of the
                // loop does not matter.
                auto alone = energies[t][f] > thresholds[t];

                for (size_t other = 0; other < energies.size() && alone; ++other)
                    alone = other == t || energies[t][f] > dominance * energies[other][f];

                if (alone)
                    dominant[f] = (int) t;
            }

        return dominant;
    }

    SpillModel SpillModel::fit (const std::vector<AnalysisSignal>& tracks)
    {
        SpillModel model;

        if (tracks.size() < 2)
            return model;

        // The first track's rate sets the lags and frame bounds for all of them.
        const auto rate = tracks.front().sampleRate;
        const auto earliest = (int) std::lround (earliestLagSeconds * rate);
        const auto longTaps = (int) std::lround ((longestLagSeconds - earliestLagSeconds) * rate);
        const auto perFrame = frameSeconds * rate;

        const auto dominant = dominantTracks (tracks);

        for (int from = 0; from < (int) tracks.size(); ++from)
        {
            const auto& x = tracks[(size_t) from].samples;
            const auto frames = trainingFrames (dominant, from);
            const auto n = (int) x.size();

            // The source over the frames it holds alone and the fit's reach before them, silence
            // elsewhere: its autocorrelation stands for the fit's normal matrix (a Toeplitz one, never
            // indefinite), and over the frames themselves every tap reads the source as it was.
            // One flag a sample, not a copy of the source, so the fit holds no more than a bit per sample.
            std::vector<bool> inReach (x.size(), false);
            // Tap k reads the source at t - earliest - k. With earliest -16 and 896 taps that runs
            // from 879 samples before t to 16 after it, so each frame's reach must extend at least
            // that far on both sides.
            const auto reachBack = longTaps + earliest + 1;
            const auto reach = [&] (int s) { return inReach[(size_t) s] ? x[(size_t) s] : 0.0f; };

            for (const auto f : frames)
                for (int s = juce::jmax (0, (int) std::llround (f * perFrame) - reachBack); s < juce::jmin (n, (int) std::llround ((f + 1) * perFrame) - earliest); ++s)
                    inReach[(size_t) s] = true;

            // Depends on the source alone, so it is computed once and shared by all targets.
            // Skipping zero samples saves the inner loop where the reach is empty.
            std::vector<double> autocorrelation ((size_t) longTaps, 0.0);

            for (int s = 0; s < n; ++s)
                if (reach (s) != 0.0f)
                    for (int k = 0; k < longTaps && s - k >= 0; ++k)
                        autocorrelation[(size_t) k] += (double) reach (s) * reach (s - k);

            // The fit weighs the frames alone; the reach around them counts in the matrix only.
            auto reachSamples = 0.0;

            for (int s = 0; s < n; ++s)
                reachSamples += reach (s) != 0.0f ? 1.0 : 0.0;

            for (int to = 0; to < (int) tracks.size(); ++to)
            {
                if (to == from)
                    continue;

                const auto& y = tracks[(size_t) to].samples;
                std::vector<double> cross ((size_t) longTaps, 0.0);
                auto targetEnergy = 0.0;

                auto frameSamples = 0.0;

                for (const auto f : frames)
                {
                    const auto first = (int) std::llround (f * perFrame), last = juce::jmin ((int) y.size(), (int) std::llround ((f + 1) * perFrame));

                    for (int t = first; t < last; ++t)
                    {
                        const auto target = (double) y[(size_t) t];
                        targetEnergy += target * target;
                        frameSamples += 1.0;

                        for (int k = 0; k < longTaps; ++k)
                            if (const auto s = t - earliest - k; s >= 0 && s < n)
                                cross[(size_t) k] += target * reach (s);
                    }
                }

                // The matrix over the reach, scaled to the frames' count of samples.
                std::vector<double> scaled (autocorrelation);

                // The cross-correlation sums over the frames only, the autocorrelation over the
                // wider reach, so without scaling the filter would come out too weak. With 8000
                // frame samples and 10000 nonzero reach samples the factor is 0.8.
                for (auto& value : scaled)
                    value *= frameSamples / juce::jmax (1.0, reachSamples);

                // A source that never holds a frame alone, or a target silent in those frames,
                // gives no path.
                if (autocorrelation[0] <= 0.0 || targetEnergy <= 0.0)
                    continue;

                const auto filter = solveToeplitz (scaled, cross);
                auto explained = 0.0;

                // For a least-squares filter, its product with the cross-correlation is the energy
                // it accounts for. With a target energy of 2.0, a filter explaining 0.08 is
                // dropped and one explaining 0.3 is kept.
                for (size_t k = 0; k < filter.size(); ++k)
                    explained += filter[k] * cross[k];

                if (explained < leastExplainedShare * targetEnergy)
                    continue;

                Path path;
                path.from = from;
                path.to = to;
                path.lag = earliest;
                path.taps.assign (filter.begin(), filter.end());
                model.paths.push_back (std::move (path));
            }
        }

        return model;
    }

    void SpillModel::predict (const std::vector<AnalysisSignal>& tracks, int track, std::vector<float>& residualEnergies,
                              std::vector<float>& spillEnergies) const
    {
        const auto& y = tracks[(size_t) track].samples;
        const auto n = y.size();
        std::vector<const Path*> into;
        std::vector<Convolution> filtered;

        for (const auto& path : paths)
            if (path.to == track)
            {
                // into and filtered grow together, so one index finds both a path and its filtered
                // source.
                into.push_back (&path);
                filtered.emplace_back (tracks[(size_t) path.from].samples, path.taps);
            }

        // Frame by frame, so neither the spill nor what is left of the track is ever held whole.
        const auto perFrame = frameSeconds * tracks[(size_t) track].sampleRate;
        // These are the same frame bounds as in frameEnergies, so the results line up with its
        // frames and with those of dominantTracks.
        const auto count = (int) std::ceil ((double) n / perFrame);
        residualEnergies.assign ((size_t) count, 0.0f);
        spillEnergies.assign ((size_t) count, 0.0f);

        for (int f = 0; f < count; ++f)
        {
            const auto first = (size_t) std::llround (f * perFrame);
            const auto last = juce::jmin (n, (size_t) std::llround ((f + 1) * perFrame));
            auto residualSum = 0.0, spillSum = 0.0;

            for (auto t = first; t < last; ++t)
            {
                // Spill from several sources is summed as samples before squaring, so their phases
                // count. With a lag of -16, sample t takes the filter's output at t + 16;
                // positions outside the track add nothing.
                auto spill = 0.0f;

                // The filter's first tap lies lag samples after the source's sound (before it, for a negative lag).
                for (size_t p = 0; p < into.size(); ++p)
                    if (const auto at = (juce::int64) t - into[p]->lag; at >= 0 && at < (juce::int64) n)
                        spill += filtered[p].at ((size_t) at);

                // With no path into the track the spill is zero, and the residual energies are the
                // track's own.
                const auto residual = y[t] - spill;
                residualSum += (double) residual * residual;
                spillSum += (double) spill * spill;
            }

            if (last > first)
            {
                residualEnergies[(size_t) f] = (float) (residualSum / (double) (last - first));
                spillEnergies[(size_t) f] = (float) (spillSum / (double) (last - first));
            }
        }
    }
}
