/*
 * Groups speech turns into talkers by loudness alone and sums up each group. Turns over music are
 * dropped, the rest are sorted loudest first and cut at wide level gaps, and groups with too
 * little speech are merged into a neighbour. Only then is each group reduced to its loudness,
 * length and gains, so the figures cover merged turns too.
 */
#include "TalkerLevels.h"

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        double lengthOf (const VoiceLeveller::TurnLevel& turn) { return turn.endSeconds - turn.startSeconds; }

        // Takes a copy because it sorts the turns by gain. The list must not be empty, as front()
        // is read at once.
        TalkerLevel talkerOf (std::vector<VoiceLeveller::TurnLevel> turns)
        {
            auto energy = 0.0, seconds = 0.0;
            // Starts at a real gain, since a default range would pull 0 dB into the union.
            auto gains = juce::Range<double>::withStartAndLength (turns.front().gainDb, 0.0);

            for (const auto& turn : turns)
            {
                // Averages power over time, not decibels: 1 s at -20 and 1 s at -30 give about
                // -22.6, not -25.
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

                // With 1 s at 2 dB and 3 s at 6 dB, half is 2 s, so the median is 6 dB.
                if (passed >= seconds / 2.0)
                    break;
            }

            const auto loudness = seconds > 0.0 && energy > 0.0 ? 10.0 * std::log10 (energy / seconds) : turns.front().loudnessLufs;
            return { loudness, seconds, (int) turns.size(), median, gains };
        }
    }

    std::vector<TalkerLevel> talkerLevelsOf (const std::vector<VoiceLeveller::TurnLevel>& turns)
    {
        using Turns = std::vector<VoiceLeveller::TurnLevel>;
        Turns speech;
        std::copy_if (turns.begin(), turns.end(), std::back_inserter (speech), [] (const auto& turn) { return ! turn.overMusic; });
        std::sort (speech.begin(), speech.end(), [] (const auto& a, const auto& b) { return a.loudnessLufs > b.loudnessLufs; });

        std::vector<Turns> groups;

        for (size_t i = 0; i < speech.size(); ++i)
        {
            // Compares neighbours only, so -20, -25 and -30 form one group although its ends are
            // 10 dB apart.
            if (i == 0 || speech[i - 1].loudnessLufs - speech[i].loudnessLufs > talkerGapDb)
                groups.emplace_back();

            groups.back().push_back (speech[i]);
        }

        // A word or two far from every talker (a weak syllable cut off as a
        // turn of its own) is no talker: it joins the one next to it in level.
        const auto seconds = [] (const Turns& group) {
            auto sum = 0.0;

            for (const auto& turn : group)
                sum += lengthOf (turn);

            return sum;
        };

        // A sole group stays, however short.
        for (size_t g = 0; g < groups.size() && groups.size() > 1;)
        {
            if (seconds (groups[g]) >= minTalkerSeconds)
            {
                ++g;
                continue;
            }

            // A missing neighbour counts as infinitely far, which keeps the index in bounds; a tie
            // goes to the louder side.
            const auto above = g > 0 ? groups[g - 1].back().loudnessLufs - groups[g].front().loudnessLufs : HUGE_VAL;
            const auto below = g + 1 < groups.size() ? groups[g].back().loudnessLufs - groups[g + 1].front().loudnessLufs : HUGE_VAL;
            const auto into = above <= below ? g - 1 : g + 1;
            groups[into].insert (groups[into].end(), groups[g].begin(), groups[g].end());
            groups.erase (groups.begin() + (std::ptrdiff_t) g);
            // Lengths and indices have changed, so the scan restarts; each merge removes a group,
            // so it ends.
            g = 0;
        }

        std::vector<TalkerLevel> talkers;

        for (const auto& group : groups)
            talkers.push_back (talkerOf (group));

        return talkers;
    }
}
