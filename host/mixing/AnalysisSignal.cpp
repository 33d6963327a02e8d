#include "AnalysisSignal.h"

#include <cmath>

namespace QuorlinHost
{
    int analysisFactorFor (double mixRate)
    {
        return juce::jmax (1, (int) std::floor (mixRate / 8000.0 + 0.5));
    }

    AnalysisSignalMaker::AnalysisSignalMaker (double mixRate)
        : factor (analysisFactorFor (mixRate)),
          halfTaps (8 * factor)
    {
        signal.sampleRate = mixRate / factor;

        // A windowed-sinc low-pass under the new Nyquist frequency; a high-pass
        // at the end takes rumble and the low hum of a room out of the fit.
        const auto cutoff = 0.45 / factor;
        taps.resize ((size_t) (2 * halfTaps + 1));
        auto sum = 0.0;

        for (int k = -halfTaps; k <= halfTaps; ++k)
        {
            const auto x = juce::MathConstants<double>::pi * 2.0 * cutoff * k;
            const auto sinc = k == 0 ? 1.0 : std::sin (x) / x;
            const auto window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * k / (halfTaps + 1));
            taps[(size_t) (k + halfTaps)] = (float) (sinc * window);
            sum += sinc * window;
        }

        for (auto& tap : taps)
            tap = (float) (tap / sum);
    }

    void AnalysisSignalMaker::add (const float* samples, int numSamples)
    {
        held.insert (held.end(), samples, samples + numSamples);
        received += numSamples;
        makeUpTo (received, false);
    }

    void AnalysisSignalMaker::makeUpTo (juce::int64 inputEnd, bool ended)
    {
        // An output sample is made once the filter's whole span around it has come (or the track has ended).
        for (;; ++next)
        {
            const auto centre = next * factor;

            if (ended ? (next + 1) * factor > inputEnd : centre + halfTaps >= inputEnd)
                break;

            auto value = 0.0f;

            if (factor == 1)
                value = held[(size_t) (centre - heldStart)];
            else
                for (int k = -halfTaps; k <= halfTaps; ++k)
                    if (const auto at = centre + k; at >= 0 && at < inputEnd)
                        value += taps[(size_t) (k + halfTaps)] * held[(size_t) (at - heldStart)];

            signal.samples.push_back (value);
        }

        // What no later output reads is let go.
        const auto keepFrom = juce::jmax ((juce::int64) 0, next * factor - halfTaps);

        if (keepFrom > heldStart)
        {
            held.erase (held.begin(), held.begin() + (std::ptrdiff_t) juce::jmin ((juce::int64) held.size(), keepFrom - heldStart));
            heldStart = keepFrom;
        }
    }

    AnalysisSignal AnalysisSignalMaker::finish()
    {
        makeUpTo (received, true);
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (signal.sampleRate, 100.0));
        highPass.processSamples (signal.samples.data(), (int) signal.samples.size());
        return std::move (signal);
    }

    AnalysisSignal makeAnalysisSignal (const float* samples, int numSamples, double mixRate)
    {
        AnalysisSignalMaker maker (mixRate);
        maker.add (samples, numSamples);
        return maker.finish();
    }
}
