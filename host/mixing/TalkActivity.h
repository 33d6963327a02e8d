#pragma once

#include "SpillModel.h"

#include <vector>

namespace QuorlinHost
{
    /** Who talks when, one flag per track and 10 ms frame, from all tracks
        together: a track is active when its own talker speaks, not when it
        carries another's voice.

        Each track is read with the others' predicted spill taken out (the
        SpillModel's residual). What is left is the track's own talker, its
        room noise, and what the prediction missed: the part of the spill its
        filter did not catch (a room's longer tail, a moving talker). That
        miss is measured on the track itself, as the typical ratio of the
        residual to the predicted spill where the spill stands well over the
        noise, and the predicted spill is held with a room's decay (20 dB per
        100 ms) so its tail is expected too. A frame is active when the
        residual stands over the noise floor by openOverFloorDb and over the
        expected miss by openOverMissDb; so a talker quieter in their own
        microphone than another's spill still opens it, and an overlap or a
        backchannel keeps both tracks open. Gaps under bridgeSeconds between
        active frames are filled (the gaps between words) and runs shorter
        than shortestRunSeconds dropped (a click, a cough of the room).

        The constants were fitted on the mixing tests' own conversations
        (espeak-ng voices, delays 2 to 20 ms); the held-out figures are in
        docs/mixing.md.
    */
    struct TalkActivity
    {
        static constexpr double openOverFloorDb = 9.0;
        static constexpr double openOverMissDb = 6.0;
        static constexpr double tailDecayDbPerFrame = 2.0;
        static constexpr double bridgeSeconds = 0.2;
        static constexpr double shortestRunSeconds = 0.04;

        std::vector<std::vector<bool>> active; // [track][frame]

        /** Judges every track of the analysis signals. */
        static TalkActivity judge (const std::vector<AnalysisSignal>& tracks, const SpillModel& model);

        /** Judges one track from its residual and predicted spill energies, frame by frame. */
        static std::vector<bool> judgeTrack (const std::vector<float>& residualEnergies, const std::vector<float>& spillEnergies,
                                             const std::vector<int>& dominant, int track);
    };
}
