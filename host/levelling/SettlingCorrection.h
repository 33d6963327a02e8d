#pragma once

#include <vector>

namespace QuorlinHost
{
    /** A stretch of frames, [start, end). */
    struct FrameSpan
    {
        int start, end;
    };

    /** How far each frame's gain before the plug-in must move, in dB, so that
        within each lifted turn (its words, in order) the plug-in's own gain
        holds at its median for the turn: the plug-in, an upward compressor,
        builds up its boost in the quiet before a phrase and lets it fall over
        the phrase's first few hundred milliseconds, and that swell comes out.
        A turn of less than 0.6 s of words (a backchannel) lies wholly inside
        the swell: it is held at the plug-in's median gain over all the turns.
        intoPlugin and outOfPlugin are the K-weighted energies, frame by frame,
        of what went into the plug-in and what came out. Between the words of
        a turn the correction moves in a straight line; outside the turns it is 0. */
    std::vector<float> settlingCorrectionDb (const std::vector<float>& intoPlugin, const std::vector<float>& outOfPlugin,
                                             const std::vector<std::vector<FrameSpan>>& liftedTurns);
}
