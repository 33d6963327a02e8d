#pragma once

#include "AnalysisSignal.h"

#include <vector>

namespace QuorlinHost
{
    /** What each microphone takes of the other talkers: for every pair of
        tracks, the spill of one into the other as a short filter (its delay
        and the room's colour), fitted by least squares where the source track
        carries sound.

        The fit is a long filter first (-2 to +34 ms), whose strongest 6 ms are
        then fitted again on their own: the delay is where the room's first
        sound arrives, the colour what follows it. A track's own talker is
        not correlated with the other track's signal at those delays, so it
        adds noise to the fit, not a bias. A pair whose filter explains less
        than 1/10000 of the track's energy carries no spill (a remote track)
        and is left out.

        The fit reads at most a minute of each source track, spread over the
        file, so its cost does not grow with the length.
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
