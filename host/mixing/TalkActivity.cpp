#include "TalkActivity.h"

#include <algorithm>
#include <cmath>

namespace
{
    double percentile (std::vector<float> values, double share)
    {
        if (values.empty())
            return 0.0;

        const auto at = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, share * (double) values.size());
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        return values[at];
    }

    double power (double decibels) { return std::pow (10.0, decibels / 10.0); }

    /** Each frame with its neighbours, so one frame's noise does not decide. */
    std::vector<float> smoothed (const std::vector<float>& energies)
    {
        std::vector<float> out (energies.size());

        for (size_t f = 0; f < energies.size(); ++f)
        {
            const auto before = f > 0 ? energies[f - 1] : energies[f];
            const auto after = f + 1 < energies.size() ? energies[f + 1] : energies[f];
            out[f] = (before + energies[f] + after) / 3.0f;
        }

        return out;
    }

    /** The spill held with a room's decay, so its tail is expected after it. */
    std::vector<float> withTail (const std::vector<float>& spill)
    {
        const auto decay = (float) power (-QuorlinHost::TalkActivity::tailDecayDbPerFrame);
        std::vector<float> out (spill.size());
        auto held = 0.0f;

        for (size_t f = 0; f < spill.size(); ++f)
        {
            held = std::max (spill[f], held * decay);
            out[f] = held;
        }

        return out;
    }

    /** Fills gaps shorter than bridge frames and drops runs shorter than shortest frames. */
    void tidy (std::vector<bool>& active, int bridge, int shortest)
    {
        const auto count = (int) active.size();
        auto lastActive = -1;

        for (int f = 0; f < count; ++f)
            if (active[(size_t) f])
            {
                if (lastActive >= 0 && f - lastActive - 1 <= bridge)
                    for (int g = lastActive + 1; g < f; ++g)
                        active[(size_t) g] = true;

                lastActive = f;
            }

        for (int f = 0; f < count;)
        {
            if (! active[(size_t) f])
            {
                ++f;
                continue;
            }

            auto end = f;

            while (end < count && active[(size_t) end])
                ++end;

            if (end - f < shortest)
                for (int g = f; g < end; ++g)
                    active[(size_t) g] = false;

            f = end;
        }
    }
}

namespace QuorlinHost
{
    std::vector<bool> TalkActivity::judgeTrack (const std::vector<float>& residualEnergies, const std::vector<float>& spillEnergies,
                                                const std::vector<int>& dominant, int track)
    {
        const auto residual = smoothed (residualEnergies);
        const auto spill = withTail (smoothed (spillEnergies));
        const auto floor = percentile (residual, 0.1) + 1.0e-14;

        // The share of the spill that the prediction misses, where another track's talker speaks alone
        // and the spill stands well over the noise.
        std::vector<float> misses;

        for (size_t f = 0; f < residual.size() && f < spill.size() && f < dominant.size(); ++f)
            if (dominant[f] >= 0 && dominant[f] != track && spill[f] > floor * power (20.0))
                misses.push_back (residual[f] / spill[f]);

        const auto miss = misses.size() >= 50 ? percentile (misses, 0.3) : 0.0;
        std::vector<bool> active (residual.size(), false);

        for (size_t f = 0; f < residual.size(); ++f)
        {
            const auto expectedSpill = f < spill.size() ? miss * spill[f] : 0.0;
            active[f] = residual[f] > floor * power (openOverFloorDb) && residual[f] > expectedSpill * power (openOverMissDb) + floor;
        }

        tidy (active, (int) std::lround (bridgeSeconds / SpillModel::frameSeconds),
              (int) std::lround (shortestRunSeconds / SpillModel::frameSeconds));
        return active;
    }

    TalkActivity TalkActivity::judge (const std::vector<AnalysisSignal>& tracks, const SpillModel& model)
    {
        TalkActivity activity;
        const auto dominant = SpillModel::dominantTracks (tracks);

        for (int t = 0; t < (int) tracks.size(); ++t)
        {
            std::vector<float> residual, spill;
            model.predict (tracks, t, residual, spill);
            activity.active.push_back (judgeTrack (residual, spill, dominant, t));
        }

        return activity;
    }
}
