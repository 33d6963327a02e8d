#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine_test
{
    /** A plain, step-by-step model of the compressor exactly as it is meant to
        compute, with every float/double step written out and none of the guards
        against non-finite values. The real class must agree with it bit for bit
        wherever those guards do not act. */
    struct ReferenceCompressor
    {
        double sampleRate = 44100.0;
        double lookaheadMs = 10.0;
        double sensitivity = 5.0;

        std::vector<float> delayL, delayR;
        int writePos = 0;

        double lookaheadSamples = 0.0, thresholdDb = 0.0, ratio = 1.0, makeupGain = 1.0, kneeStartDb = 0.0;
        double hpCoeff = 0.0, attackCoeff = 0.0, releaseSlowCoeff = 0.0, releaseMidCoeff = 0.0, releaseFastCoeff = 0.0;
        double envelope = 0.0, gainLinear = 1.0, gainDb = 0.0;
        float hpOutL = 0.0f, hpOutR = 0.0f, hpPrevInL = 0.0f, hpPrevInR = 0.0f;
        float inputPeak = 0.0f, outputPeak = 0.0f;
        float inputLevelDb = -96.0f, outputLevelDb = -96.0f, boostDb = 0.0f;

        void updateParams()
        {
            const double n = std::floor (0.001 * lookaheadMs * sampleRate);
            lookaheadSamples = std::max (1.0, std::min (n, 8192.0 - 1.0));
            const double d = (sensitivity - 1.0) / 9.0;
            thresholdDb = 12.0 * d - 24.0;
            ratio = 3.0 * d + 2.0;
            makeupGain = std::pow (10.0, (1.0 + 5.0 * d) * 0.05);
            kneeStartDb = thresholdDb - 6.0;
            hpCoeff = std::exp (-942.4777960769379 / sampleRate);
            attackCoeff = std::exp (-1.0 / (0.04 * sampleRate));
            releaseSlowCoeff = std::exp (-1.0 / (0.35 * sampleRate));
            releaseMidCoeff = std::exp (-1.0 / (0.15 * sampleRate));
            releaseFastCoeff = std::exp (-1.0 / (0.03 * sampleRate));
        }

        void prepare (double newSampleRate)
        {
            sampleRate = newSampleRate;
            delayL.assign (8192, 0.0f);
            delayR.assign (8192, 0.0f);
            writePos = 0;
            envelope = 0.0;
            gainLinear = 1.0;
            gainDb = 0.0;
            hpOutL = hpOutR = hpPrevInL = hpPrevInR = 0.0f;
            inputPeak = outputPeak = 0.0f;
            updateParams();
            envelope = (double) (float) std::pow (10.0, (thresholdDb - 12.0) * 0.05);
            const double e = envelope > 1e-7 ? 20.0 * std::log10 (envelope) : -140.0;
            gainDb = (1.0 - 1.0 / ratio) * (thresholdDb - e);
            gainLinear = std::pow (10.0, gainDb * 0.05);
        }

        static float meter (float& peak, float xL, float xR)
        {
            const float p = std::max (std::fabs (xL), std::fabs (xR));
            peak = p > peak ? p : peak * 0.9999f;
            return peak > 1e-7f ? 20.0f * std::log10 (peak) : -96.0f;
        }

        void process (float a, float b, float gIn, float& outL, float& outR)
        {
            const float xL = a * gIn;
            const float xR = b * gIn;
            inputLevelDb = meter (inputPeak, xL, xR);

            delayL[(size_t) writePos] = xL;
            delayR[(size_t) writePos] = xR;
            int r = writePos - (int) lookaheadSamples;
            if (r < 0)
                r += 8192;
            const float dL = delayL[(size_t) r];
            const float dR = delayR[(size_t) r];

            const float uL = (hpOutL + xL) - hpPrevInL;
            const float yL = (float) (hpCoeff * (double) uL);
            hpOutL = yL;
            hpPrevInL = xL;
            const float uR = (hpOutR + xR) - hpPrevInR;
            const float yR = (float) (hpCoeff * (double) uR);
            hpOutR = yR;
            hpPrevInR = xR;

            const double s = (double) std::max (std::fabs (yL), std::fabs (yR));
            if (s > envelope)
                envelope = (double) (float) (attackCoeff * envelope + (1.0 - attackCoeff) * s);
            else
                envelope = (double) (float) (releaseSlowCoeff * envelope + (1.0 - releaseSlowCoeff) * s);

            double envDb = -140.0, gate = 0.0;
            if (envelope > 1e-7)
            {
                envDb = 20.0 * std::log10 (envelope);
                gate = std::min (1.0, std::max (0.0, (envDb + 50.0) / 20.0));
            }

            double target = 0.0;
            if (envDb < thresholdDb)
            {
                const double diff = thresholdDb - envDb;
                const double base = (1.0 - 1.0 / ratio) * diff;
                target = envDb >= kneeStartDb ? base * (diff / 6.0) * (diff / 6.0) * gate : base * gate;
            }

            double c = attackCoeff;
            if (! (target > gainDb))
            {
                const double fall = gainDb - target;
                c = fall > 15.0 ? releaseFastCoeff : (fall > 6.0 ? releaseMidCoeff : releaseSlowCoeff);
            }
            gainDb = c * gainDb + (1.0 - c) * target;
            gainLinear = std::pow (10.0, gainDb * 0.05);

            const float g = (float) (makeupGain * gainLinear);
            const float oL = dL * g;
            const float oR = dR * g;
            outL = oL / (1.0f + std::fabs (oL));
            outR = oR / (1.0f + std::fabs (oR));

            if (gainLinear > 1e-7)
            {
                const double bDb = 20.0 * std::log10 (gainLinear);
                boostDb = bDb > 0.0 ? (float) bDb : 0.0f;
            }
            else
            {
                boostDb = 0.0f;
            }

            outputLevelDb = meter (outputPeak, outL, outR);
            writePos = (writePos + 1) & 8191;
        }
    };
}
