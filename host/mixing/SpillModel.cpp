#include "SpillModel.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double longestLagSeconds = 0.036, earliestLagSeconds = -0.002, colourSeconds = 0.006;
    constexpr double soundOverFloorDb = 15.0;
    constexpr int mostTrainingFrames = 6000; // a minute
    constexpr double leastExplainedShare = 1.0e-4;

    double percentile (std::vector<float> values, double share)
    {
        if (values.empty())
            return 0.0;

        const auto at = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, share * (double) values.size());
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        return values[at];
    }

    /** Solves (T + ridge) h = c for the symmetric Toeplitz T of the autocorrelation, by Cholesky. */
    std::vector<double> solveToeplitz (const std::vector<double>& autocorrelation, const std::vector<double>& cross)
    {
        const auto n = cross.size();
        const auto ridge = 1.0e-4 * autocorrelation[0] + 1.0e-20;
        std::vector<double> lower (n * n, 0.0);

        for (size_t r = 0; r < n; ++r)
            for (size_t c = 0; c <= r; ++c)
            {
                auto sum = autocorrelation[r - c] + (r == c ? ridge : 0.0);

                for (size_t k = 0; k < c; ++k)
                    sum -= lower[r * n + k] * lower[c * n + k];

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

        for (size_t r = n; r-- > 0;)
        {
            auto sum = y[r];

            for (size_t k = r + 1; k < n; ++k)
                sum -= lower[k * n + r] * h[k];

            h[r] = sum / lower[r * n + r];
        }

        return h;
    }

    /** The frames where the source carries sound, at most a minute of them, spread over the file. */
    std::vector<int> trainingFrames (const std::vector<float>& energies)
    {
        const auto floor = percentile (energies, 0.1);
        const auto threshold = (floor + 1.0e-12) * std::pow (10.0, soundOverFloorDb / 10.0);
        std::vector<int> frames;

        for (int f = 0; f < (int) energies.size(); ++f)
            if (energies[(size_t) f] > threshold)
                frames.push_back (f);

        if ((int) frames.size() <= mostTrainingFrames)
            return frames;

        std::vector<int> spread;
        const auto stride = (double) frames.size() / mostTrainingFrames;

        for (int k = 0; k < mostTrainingFrames; ++k)
            spread.push_back (frames[(size_t) (k * stride)]);

        return spread;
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
            const auto first = (size_t) std::llround (f * perFrame);
            const auto last = juce::jmin (samples.size(), (size_t) std::llround ((f + 1) * perFrame));
            auto sum = 0.0;

            for (auto s = first; s < last; ++s)
                sum += (double) samples[s] * samples[s];

            energies[(size_t) f] = last > first ? (float) (sum / (double) (last - first)) : 0.0f;
        }

        return energies;
    }

    SpillModel SpillModel::fit (const std::vector<AnalysisSignal>& tracks)
    {
        SpillModel model;

        if (tracks.size() < 2)
            return model;

        const auto rate = tracks.front().sampleRate;
        const auto earliest = (int) std::lround (earliestLagSeconds * rate);
        const auto longTaps = (int) std::lround ((longestLagSeconds - earliestLagSeconds) * rate);
        const auto colourTaps = juce::jmax (1, (int) std::lround (colourSeconds * rate));
        const auto perFrame = frameSeconds * rate;

        for (int from = 0; from < (int) tracks.size(); ++from)
        {
            const auto& x = tracks[(size_t) from].samples;
            const auto frames = trainingFrames (frameEnergies (x, rate));
            const auto n = (int) x.size();

            for (int to = 0; to < (int) tracks.size(); ++to)
            {
                if (to == from)
                    continue;

                const auto& y = tracks[(size_t) to].samples;
                std::vector<double> autocorrelation ((size_t) longTaps, 0.0), cross ((size_t) longTaps, 0.0);
                auto targetEnergy = 0.0;

                for (const auto f : frames)
                {
                    const auto first = (int) std::llround (f * perFrame), last = (int) std::llround ((f + 1) * perFrame);

                    for (int t = first; t < last && t < (int) y.size(); ++t)
                    {
                        const auto base = t - earliest;

                        if (base >= n || base - longTaps + 1 < 0)
                            continue;

                        const auto* past = x.data() + base;
                        const auto now = (double) *past, target = (double) y[(size_t) t];
                        targetEnergy += target * target;

                        for (int k = 0; k < longTaps; ++k)
                        {
                            autocorrelation[(size_t) k] += now * past[-k];
                            cross[(size_t) k] += target * past[-k];
                        }
                    }
                }

                if (autocorrelation[0] <= 0.0 || targetEnergy <= 0.0)
                    continue;

                const auto longFilter = solveToeplitz (autocorrelation, cross);
                auto bestStart = 0;
                auto bestEnergy = -1.0;

                for (int s = 0; s + colourTaps <= longTaps; ++s)
                {
                    auto energy = 0.0;

                    for (int k = s; k < s + colourTaps; ++k)
                        energy += longFilter[(size_t) k] * longFilter[(size_t) k];

                    if (energy > bestEnergy)
                    {
                        bestEnergy = energy;
                        bestStart = s;
                    }
                }

                const std::vector<double> shortAuto (autocorrelation.begin(), autocorrelation.begin() + colourTaps);
                const std::vector<double> shortCross (cross.begin() + bestStart, cross.begin() + bestStart + colourTaps);
                const auto colour = solveToeplitz (shortAuto, shortCross);
                auto explained = 0.0;

                for (size_t k = 0; k < colour.size(); ++k)
                    explained += colour[k] * shortCross[k];

                if (explained < leastExplainedShare * targetEnergy)
                    continue;

                Path path;
                path.from = from;
                path.to = to;
                path.lag = earliest + bestStart;
                path.taps.assign (colour.begin(), colour.end());
                model.paths.push_back (std::move (path));
            }
        }

        return model;
    }

    void SpillModel::predict (const std::vector<AnalysisSignal>& tracks, int track, std::vector<float>& residualEnergies,
                              std::vector<float>& spillEnergies) const
    {
        const auto& y = tracks[(size_t) track].samples;
        std::vector<float> spill (y.size(), 0.0f);

        for (const auto& path : paths)
        {
            if (path.to != track)
                continue;

            const auto& x = tracks[(size_t) path.from].samples;
            const auto taps = (int) path.taps.size();

            for (int t = 0; t < (int) y.size(); ++t)
            {
                const auto base = t - path.lag;
                auto sum = 0.0f;

                if (base - taps + 1 >= 0 && base < (int) x.size())
                {
                    const auto* past = x.data() + base;

                    for (int k = 0; k < taps; ++k)
                        sum += path.taps[(size_t) k] * past[-k];
                }

                spill[(size_t) t] += sum;
            }
        }

        std::vector<float> residual (y.size());

        for (size_t t = 0; t < y.size(); ++t)
            residual[t] = y[t] - spill[t];

        const auto rate = tracks[(size_t) track].sampleRate;
        residualEnergies = frameEnergies (residual, rate);
        spillEnergies = frameEnergies (spill, rate);
    }
}
