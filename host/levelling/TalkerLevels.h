#pragma once

#include "VoiceLeveller.h"

#include <vector>

namespace QuorlinHost
{
    /** The turns of one talker as the voice levelling tells them apart: by
        level alone, the only thing it knows of a voice. */
    struct TalkerLevel
    {
        double loudnessLufs; // of all its turns' words together, as read
        double seconds; // its turns' length, first syllable to last
        int turns;
        double gainDb; // the median of its turns' gains, weighted by their length
        juce::Range<double> turnGainsDb; // the lowest and the highest of its turns' gains
    };

    /** The turns of speech not over music, sorted by loudness and cut into
        talkers where two turns next in loudness stand more than talkerGapDb
        apart; loudest first. Two talkers closer than that are one here, as
        the levelling gives them about the same gain. A group of less than
        minTalkerSeconds joins the talker next to it in level. */
    std::vector<TalkerLevel> talkerLevelsOf (const std::vector<VoiceLeveller::TurnLevel>& turns);

    // The gap was chosen before any figure: under the levelling's own talker
    // change (8 dB), over one voice's spread from turn to turn (3 dB or so).
    // The second came from the development set, where one weak syllable of
    // 24 dB quieter talk stood 10 dB under its talker; it is less than any
    // talker's turns in a conversation. Figures: docs/levelling.md.
    constexpr double talkerGapDb = 6.0, minTalkerSeconds = 1.0;
}
