#include "SettlingCorrection.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        // The plug-in's gain is read over this many frames either side (10 ms
        // each), about a syllable; the correction is smoothed over as many
        // and goes no further than maxCorrectionDb either way.
        constexpr int gainHalfWidth = 3;
        constexpr int smoothingHalfWidth = 2;
        constexpr double maxCorrectionDb = 6.0;

        // The plug-in, following its own level, gives back part of any change
        // at its input (about a third, while its boost follows the level):
        // the correction is made half as large again.
        constexpr double overCorrection = 1.5;

        // A turn with fewer word frames than this is short.
        constexpr int shortTurnFrames = 60;

        // A gain of the plug-in beyond this either way is no answer of its own (a broken reading): that frame is left out.
        constexpr double plausibleGainDb = 40.0;

        struct RunningSums
        {
            explicit RunningSums (const std::vector<float>& values) : sums (values.size() + 1, 0.0)
            {
                for (size_t i = 0; i < values.size(); ++i)
                    sums[i + 1] = sums[i] + (std::isfinite (values[i]) ? (double) values[i] : 0.0);
            }

            double over (int from, int to) const
            {
                const auto n = (int) sums.size() - 1;
                return sums[(size_t) juce::jlimit (0, n, to)] - sums[(size_t) juce::jlimit (0, n, from)];
            }

            std::vector<double> sums;
        };

        double median (std::vector<double> values)
        {
            const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
            std::nth_element (values.begin(), middle, values.end());
            return *middle;
        }
    }

    std::vector<float> settlingCorrectionDb (const std::vector<float>& intoPlugin, const std::vector<float>& outOfPlugin,
                                             const std::vector<std::vector<FrameSpan>>& liftedTurns)
    {
        const auto n = (int) juce::jmin (intoPlugin.size(), outOfPlugin.size());
        std::vector<float> correction (intoPlugin.size(), 0.0f);
        const RunningSums in (intoPlugin), out (outOfPlugin);

        // The plug-in's gain in each word frame of each turn.
        std::vector<std::vector<int>> framesOfTurns;
        std::vector<std::vector<double>> gainsOfTurns;
        std::vector<double> everyGain;

        for (const auto& words : liftedTurns)
        {
            std::vector<int> frames;
            std::vector<double> gains;

            for (const auto& word : words)
            {
                for (int i = juce::jmax (0, word.start); i < juce::jmin (n, word.end); ++i)
                {
                    const auto into = in.over (i - gainHalfWidth, i + gainHalfWidth + 1);
                    const auto outOf = out.over (i - gainHalfWidth, i + gainHalfWidth + 1);
                    const auto gain = into > 0.0 && outOf > 0.0 ? 10.0 * std::log10 (outOf / into) : std::nan ("");

                    if (std::isfinite (gain) && std::abs (gain) <= plausibleGainDb)
                    {
                        frames.push_back (i);
                        gains.push_back (gain);
                        everyGain.push_back (gain);
                    }
                }
            }

            framesOfTurns.push_back (std::move (frames));
            gainsOfTurns.push_back (std::move (gains));
        }

        for (size_t t = 0; t < liftedTurns.size(); ++t)
        {
            const auto& frames = framesOfTurns[t];
            const auto& gains = gainsOfTurns[t];

            if (gains.empty())
                continue;

            // A long turn holds the plug-in's gain at its own median; a short
            // one (a backchannel, an interjection) lies wholly inside the
            // plug-in's swell, so it is held at the median of all the turns.
            const auto held = (int) gains.size() >= shortTurnFrames ? median (gains) : median (everyGain);
            std::vector<float> raw (correction.size(), 0.0f);
            std::vector<bool> known (correction.size(), false);

            for (size_t k = 0; k < frames.size(); ++k)
            {
                raw[(size_t) frames[k]] = (float) juce::jlimit (-maxCorrectionDb, maxCorrectionDb, overCorrection * (held - gains[k]));
                known[(size_t) frames[k]] = true;
            }

            // Smoothed within the words, and a straight line across the gaps between them.
            auto lastFrame = -1;

            for (const auto frame : frames)
            {
                auto sum = 0.0;
                auto count = 0;

                for (int k = frame - smoothingHalfWidth; k <= frame + smoothingHalfWidth; ++k)
                {
                    if (k >= 0 && k < n && known[(size_t) k])
                    {
                        sum += raw[(size_t) k];
                        ++count;
                    }
                }

                correction[(size_t) frame] = (float) (sum / count);

                if (lastFrame >= 0 && frame > lastFrame + 1)
                    for (int k = lastFrame + 1; k < frame; ++k)
                        correction[(size_t) k] = correction[(size_t) lastFrame]
                                                 + (correction[(size_t) frame] - correction[(size_t) lastFrame]) * (float) (k - lastFrame)
                                                       / (float) (frame - lastFrame);

                lastFrame = frame;
            }
        }

        return correction;
    }
}
