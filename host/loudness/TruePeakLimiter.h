#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace QuorlinHost
{
    /** A lookahead limiter that keeps the true peak (between the samples, as
        four times oversampling finds it) at or under a ceiling.

        Each sample's peak is found among the sample and the three points a
        windowed-sinc interpolator places between it and each neighbour. The
        gain a peak needs is held over the lookahead, released slowly and
        averaged over the lookahead, so it has fallen fully by the time the
        peak comes out of the delay and it never moves in a step: on speech
        it acts only on the odd plosive or shout, over a few milliseconds.

        The output is the input delayed by getLatency() frames; flush() gives
        the last of it. Memory is fixed: the delay line and a little per 50 ms
        of output for the record of its gain reduction. Nothing allocates in
        process() but that record.
    */
    class TruePeakLimiter
    {
    public:
        static constexpr double lookaheadSeconds = 0.005;
        static constexpr double releaseSeconds = 0.12;
        static constexpr double recordSeconds = 0.05;

        /** The ceiling is in dBTP; the limiter aims a little under it, so a
            meter with a different interpolator finds the peaks under it too. */
        TruePeakLimiter (int numChannels, double sampleRate, double ceilingDbtp);

        /** How many frames the output lags the input. */
        int getLatency() const noexcept { return latency; }

        /** Limits numFrames of the block from start on, in place: what comes
            out is the input of getLatency() frames before (silence at first). */
        void process (juce::AudioBuffer<float>& block, int start, int numFrames);

        /** The last getLatency() frames of the output, into block (resized to fit). */
        void flush (juce::AudioBuffer<float>& block);

        /** The largest gain reduction so far, in dB (0 or more). */
        double largestReductionDb() const noexcept;

        /** The typical reduction where the limiter acted: the median over the
            50 ms stretches in which it reduced the gain at all (0 if none). */
        double typicalReductionDb() const;

        /** The largest reduction of each 50 ms stretch of the output, in dB. */
        const std::vector<float>& reductionRecord() const noexcept { return record; }

        /** The reduction in dB at a moment of the output, from the record. */
        double reductionDbAt (double seconds) const;

    private:
        static constexpr int halfTaps = 8, phases = 4, chunkFrames = 256;

        void findIntervalPeaks (const float* const* samples, int channels, int start, int numFrames) noexcept;
        float nextGain (const float* input, int inChunk);

        // The steps of nextGain(): the gain the newest peaks need, the least
        // of those over the lookahead, and that released and averaged.
        float neededGain (const float* input, int inChunk);
        float heldGain (juce::int64 newest, float need);
        float releasedGain (float held);
        void note (float gain);

        const int numChannels;
        const double sampleRate;
        const float ceilingGain;
        const int lookahead, latency;
        const double releaseCoefficient;
        const int recordLength;

        std::array<std::array<float, 2 * halfTaps>, phases> interpolator {};

        // The input history for the interpolator and the delay; a ring buffer per channel.
        int historyLength = 0, historyPosition = 0;
        std::vector<std::vector<float>> history;

        // Each channel's input of a chunk, after the last samples before it,
        // and the peak of the points between each of its samples and the next:
        // found a chunk at a time, so the interpolation runs across samples.
        std::vector<std::vector<float>> chunkInput, following;

        // The gains that peaks need, held over the lookahead by a running minimum (a ring of candidates).
        std::vector<float> previousIntervals;
        std::vector<juce::int64> minimaIndices;
        std::vector<float> minimaValues;
        int minimaFirst = 0, minimaCount = 0;
        juce::int64 samplesIn = 0;

        // The released gain and its average over the lookahead.
        float released = 1.0f;
        std::vector<float> averageRing;
        int averagePosition = 0;
        double averageSum = 0.0;

        // The least gain so far and in this stretch; in dB only once a stretch.
        float lowest = 1.0f, lowestInStretch = 1.0f;
        int samplesInStretch = 0;
        std::vector<float> record;

        JUCE_DECLARE_NON_COPYABLE (TruePeakLimiter)
    };
}
