#include "SpeechLikeSignal.h"

#include <algorithm>
#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        constexpr double twoPi = 6.283185307179586;

        /** A two-pole resonator, the simplest formant. */
        struct Resonance
        {
            double process (double x, double frequency, double sampleRate)
            {
                const auto r = 0.97;
                const auto c = 2.0 * r * std::cos (twoPi * frequency / sampleRate);
                const auto y = (1.0 - r) * x + c * y1 - r * r * y2;
                y2 = y1;
                y1 = y;
                return y;
            }

            double y1 = 0.0, y2 = 0.0;
        };

        void addPhrase (std::vector<double>& out, int start, int length, double sampleRate, juce::Random& random)
        {
            Resonance low, high;
            auto phase = 0.0;
            const auto pitch = 95.0 + 110.0 * random.nextDouble();
            auto pos = start;

            while (pos < start + length)
            {
                const auto syllable = (int) (sampleRate * (0.12 + 0.16 * random.nextDouble()));
                const auto gap = (int) (sampleRate * (0.02 + 0.08 * random.nextDouble()));
                const auto f1 = 300.0 + 500.0 * random.nextDouble();
                const auto f2 = 900.0 + 1600.0 * random.nextDouble();
                const auto loudness = 0.5 + 0.5 * random.nextDouble();

                for (int i = 0; i < syllable && pos + i < start + length; ++i)
                {
                    const auto t = (double) i / syllable;
                    const auto envelope = loudness * std::pow (std::sin (juce::MathConstants<double>::pi * t), 1.5);
                    const auto glide = 1.0 + 0.1 * std::sin (twoPi * t);
                    phase += pitch * glide / sampleRate;
                    phase -= std::floor (phase);
                    const auto buzz = 2.0 * phase - 1.0 + 0.15 * (2.0 * random.nextDouble() - 1.0);
                    const auto voiced = low.process (buzz, f1, sampleRate) + 0.6 * high.process (buzz, f2, sampleRate);
                    out[(size_t) (pos + i)] = envelope * voiced;
                }

                pos += syllable + gap;
            }
        }
    }

    juce::AudioBuffer<float> makeSpeechLike (double sampleRate, int numChannels,
                                             const std::vector<float>& phrasePeaksDb,
                                             double phraseSeconds, int seed)
    {
        juce::Random random (seed);
        const auto phraseLength = (int) (sampleRate * phraseSeconds);
        const auto pause = (int) (sampleRate * 0.35);
        const auto stride = phraseLength + pause;
        std::vector<double> mono ((size_t) (stride * (int) phrasePeaksDb.size() + pause), 0.0);

        for (size_t p = 0; p < phrasePeaksDb.size(); ++p)
        {
            const auto start = pause + (int) p * stride;
            addPhrase (mono, start, phraseLength, sampleRate, random);

            auto peak = 0.0;

            for (int i = start; i < start + phraseLength; ++i)
                peak = std::max (peak, std::abs (mono[(size_t) i]));

            const auto gain = peak > 0.0 ? std::pow (10.0, phrasePeaksDb[p] / 20.0) / peak : 0.0;

            for (int i = start; i < start + phraseLength; ++i)
                mono[(size_t) i] *= gain;
        }

        juce::AudioBuffer<float> result (numChannels, (int) mono.size());

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < result.getNumSamples(); ++i)
                result.setSample (ch, i, (float) mono[(size_t) i]);

        return result;
    }
}
