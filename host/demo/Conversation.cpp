/*
 * Builds a fixed two-talker recording out of speech-like signals and measures how far apart its
 * talkers are in loudness. makeConversation renders each turn on its own, notes in seconds where
 * its phrases fall, then joins the turns and lays noise over the whole. talkersGap uses such
 * phrase times to send each talker's stretches to a separate meter, so the recording it gets must
 * keep the same timeline.
 */
#include "Conversation.h"

#include "loudness/Loudness.h"
#include "signals/SpeechLikeSignal.h"

#include <cmath>

namespace QuorlinHost
{
    namespace
    {
        struct Turn
        {
            int talker, phrases;
        };

        // The near talker's phrases peak at -9 dBFS, the far one's 24 dB lower.
        constexpr float talkerPeaksDb[] = { -9.0f, -33.0f };
        constexpr Turn turns[] = { { 0, 2 }, { 1, 2 }, { 0, 2 }, { 1, 2 } };
        constexpr double phraseSeconds = 2.0, pauseSeconds = 0.35, turnGapSeconds = 1.2, noiseDbfs = -62.0;

        void addRoomNoise (juce::AudioBuffer<float>& samples)
        {
            juce::Random random (11);
            // Uniform noise between -a and a has an RMS of a / sqrt (3), so the factor makes
            // noiseDbfs the RMS level: -62 dB is about 0.00079, which gives an amplitude of about
            // 0.00138.
            const auto amplitude = (float) (std::pow (10.0, noiseDbfs / 20.0) * std::sqrt (3.0));

            for (int ch = 0; ch < samples.getNumChannels(); ++ch)
                for (int i = 0; i < samples.getNumSamples(); ++i)
                    samples.addSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        }
    }

    Conversation makeConversation()
    {
        Conversation conversation;
        const auto rate = conversation.sampleRate;
        std::vector<juce::AudioBuffer<float>> parts;
        auto seconds = 0.0;
        auto seed = 3;

        for (const auto& turn : turns)
        {
            const std::vector<float> peaks ((size_t) turn.phrases, talkerPeaksDb[turn.talker]);
            parts.push_back (makeSpeechLike (rate, 2, peaks, phraseSeconds, seed++));

            // The signal starts and ends with a pause, and pauses between its phrases.
            for (int p = 0; p < turn.phrases; ++p)
            {
                // pauseSeconds is not passed to makeSpeechLike, so it has to equal the pause that
                // function uses, or the times drift off the sound. The second phrase of the first
                // turn runs from 0.35 + 2.35 = 2.70 s to 4.70 s.
                const auto start = seconds + pauseSeconds + p * (phraseSeconds + pauseSeconds);
                conversation.phrases.push_back ({ turn.talker, { start, start + phraseSeconds } });
            }

            seconds += parts.back().getNumSamples() / rate + turnGapSeconds;
        }

        const auto gap = (int) (turnGapSeconds * rate);
        auto length = 0;

        for (const auto& part : parts)
            length += part.getNumSamples() + gap;

        conversation.samples.setSize (2, length);
        // setSize leaves the contents undefined, and the copies below do not touch the gaps
        // between turns.
        conversation.samples.clear();

        // The step adds the length of part i before it increments i, so the order of the two
        // matters.
        for (int i = 0, at = 0; i < (int) parts.size(); at += parts[(size_t) i].getNumSamples() + gap, ++i)
            for (int ch = 0; ch < 2; ++ch)
                conversation.samples.copyFrom (ch, at, parts[(size_t) i], ch, 0, parts[(size_t) i].getNumSamples());

        addRoomNoise (conversation.samples);
        return conversation;
    }

    double talkersGap (const juce::AudioBuffer<float>& recording, double sampleRate, const std::vector<Conversation::Phrase>& phrases)
    {
        LoudnessMeter talker[] { { recording.getNumChannels(), sampleRate, LoudnessMeter::Measures::loudness },
                                 { recording.getNumChannels(), sampleRate, LoudnessMeter::Measures::loudness } };

        for (const auto& phrase : phrases)
        {
            // Clamping turns a phrase beyond the end of a shorter recording into an empty stretch.
            const auto start = juce::jlimit (0, recording.getNumSamples(), (int) std::lround (phrase.seconds.getStart() * sampleRate));
            const auto end = juce::jlimit (start, recording.getNumSamples(), (int) std::lround (phrase.seconds.getEnd() * sampleRate));
            talker[phrase.talker].add (recording, start, end - start);
        }

        return talker[0].result().integratedLufs - talker[1].result().integratedLufs;
    }
}
