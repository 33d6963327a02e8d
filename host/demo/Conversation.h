#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace QuorlinHost
{
    /** The demo's conversation: a talker near the microphone and a quieter one
        far from it, taking turns, with a little room noise throughout. The same
        every time. */
    struct Conversation
    {
        struct Phrase
        {
            int talker;
            juce::Range<double> seconds;
        };

        juce::AudioBuffer<float> samples;
        double sampleRate = 48000.0;
        std::vector<Phrase> phrases;
    };

    Conversation makeConversation();

    /** The gap between the two talkers of a recording of the conversation (as
        made, or rendered from it and lined up with it): the difference of their
        integrated loudness, each measured on their own phrases alone, in LU. */
    double talkersGap (const juce::AudioBuffer<float>& recording, double sampleRate, const std::vector<Conversation::Phrase>& phrases);
}
