#include "AnalysisSignal.h"

#include <cmath>

namespace QuorlinHost
{
    int analysisFactorFor (double mixRate)
    {
        return juce::jmax (1, (int) std::floor (mixRate / 8000.0 + 0.5));
    }

    AnalysisSignal makeAnalysisSignal (const float* samples, int numSamples, double mixRate)
    {
        const auto factor = analysisFactorFor (mixRate);
        AnalysisSignal signal;
        signal.sampleRate = mixRate / factor;

        // A windowed-sinc low-pass under the new Nyquist frequency, then a high-pass
        // that takes rumble and the low hum of a room out of the fit.
        const auto halfTaps = 8 * factor;
        const auto cutoff = 0.45 / factor;
        std::vector<float> taps ((size_t) (2 * halfTaps + 1));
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

        const auto length = numSamples / factor;
        signal.samples.assign ((size_t) length, 0.0f);
        juce::IIRFilter highPass;
        highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (signal.sampleRate, 100.0));

        for (int n = 0; n < length; ++n)
        {
            const auto centre = n * factor;
            auto value = 0.0f;

            if (factor == 1)
                value = samples[centre];
            else
                for (int k = -halfTaps; k <= halfTaps; ++k)
                    if (const auto at = centre + k; at >= 0 && at < numSamples)
                        value += taps[(size_t) (k + halfTaps)] * samples[at];

            signal.samples[(size_t) n] = value;
        }

        highPass.processSamples (signal.samples.data(), length);
        return signal;
    }
}
