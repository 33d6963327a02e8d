#include "TalkerLevels.h"

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        double lengthOf (const VoiceLeveller::TurnLevel& turn) { return turn.endSeconds - turn.startSeconds; }

        TalkerLevel talkerOf (std::vector<VoiceLeveller::TurnLevel> turns)
        {
            auto energy = 0.0, seconds = 0.0;
            auto gains = juce::Range<double>::withStartAndLength (turns.front().gainDb, 0.0);

            for (const auto& turn : turns)
            {
                energy += std::pow (10.0, turn.loudnessLufs / 10.0) * lengthOf (turn);
                seconds += lengthOf (turn);
                gains = gains.getUnionWith (turn.gainDb);
            }

            // The median gain by length: what most of the talker's speech gets.
            std::sort (turns.begin(), turns.end(), [] (const auto& a, const auto& b) { return a.gainDb < b.gainDb; });
            auto median = turns.front().gainDb;
            auto passed = 0.0;

            for (const auto& turn : turns)
            {
                median = turn.gainDb;
                passed += lengthOf (turn);

                if (passed >= seconds / 2.0)
                    break;
            }

            const auto loudness = seconds > 0.0 && energy > 0.0 ? 10.0 * std::log10 (energy / seconds) : turns.front().loudnessLufs;
            return { loudness, seconds, (int) turns.size(), median, gains };
        }
    }

    std::vector<TalkerLevel> talkerLevelsOf (const std::vector<VoiceLeveller::TurnLevel>& turns)
    {
        std::vector<VoiceLeveller::TurnLevel> speech;
        std::copy_if (turns.begin(), turns.end(), std::back_inserter (speech), [] (const auto& turn) { return ! turn.overMusic; });
        std::sort (speech.begin(), speech.end(), [] (const auto& a, const auto& b) { return a.loudnessLufs > b.loudnessLufs; });

        std::vector<TalkerLevel> talkers;

        for (size_t first = 0; first < speech.size();)
        {
            auto end = first + 1;

            while (end < speech.size() && speech[end - 1].loudnessLufs - speech[end].loudnessLufs <= talkerGapDb)
                ++end;

            talkers.push_back (talkerOf ({ speech.begin() + (std::ptrdiff_t) first, speech.begin() + (std::ptrdiff_t) end }));
            first = end;
        }

        return talkers;
    }
}
