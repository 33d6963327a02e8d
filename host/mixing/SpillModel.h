#pragma once

#include "AnalysisSignal.h"

#include <vector>

namespace QuorlinHost
{
    /** What each microphone takes of the other talkers: for every pair of
        tracks, the spill of one into the other as a filter of 112 ms (from 2 ms
        before the source's sound to 110 ms after: the delay, the room's early
        reflections and the start of its tail), fitted by least squares.

        The fit reads the stretches where the source's talker speaks alone
        (see dominantTracks()), so the target track there is the spill, its
        room noise and at most a backchannel of its own talker, which is not
        correlated with the source and adds noise to the fit, not a bias. A
        pair whose filter explains less than 5% of the target's energy there
        carries no spill (a remote track) and is left out, so its fitted noise
        is never taken for a voice.

        The fit reads at most a minute of each source track, in whole
        stretches spread over the file, so its cost does not grow with the
        length; the prediction runs by fast convolution.
    */
    class SpillModel
    {
    public:
        struct Path
        {
            int from = 0, to = 0;
            int lag = 0; // analysis samples from the source's sound to the first tap
            std::vector<float> taps;
        };

        static constexpr double frameSeconds = 0.01;

        static SpillModel fit (const std::vector<AnalysisSignal>& tracks);

        /** For one track, frame by frame: the energy of what is left once the
            others' predicted spill is taken out, and the energy of that
            predicted spill. */
        void predict (const std::vector<AnalysisSignal>& tracks, int track, std::vector<float>& residualEnergies,
                      std::vector<float>& spillEnergies) const;

        const std::vector<Path>& getPaths() const noexcept { return paths; }

        /** For each frame, the track that holds it alone as far as energy tells, or -1: one that
            carries sound (15 dB over its floor) and stands 6 dB over every other track. A talker is
            always louder in their own microphone than in the others, whatever the microphones'
            gains, and while another talks the track is the quieter one. */
        static std::vector<int> dominantTracks (const std::vector<AnalysisSignal>& tracks);

        /** Frame energies of a signal (mean square per 10 ms). */
        static std::vector<float> frameEnergies (const std::vector<float>& samples, double sampleRate);

    private:
        std::vector<Path> paths;
    };
}
