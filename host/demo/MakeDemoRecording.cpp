#include "Conversation.h"
#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"
#include "text/NumberText.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    int usage()
    {
        std::cerr << "usage: quorlin-demo-recording OUT.wav [SECONDS]\n"
                     "       quorlin-demo-recording --conversation OUT.wav\n"
                     "       quorlin-demo-recording --gap CONVERSATION LEVELLED"
                  << std::endl;
        return 2;
    }

    int failWith (const juce::String& error)
    {
        std::cerr << "quorlin-demo-recording: " << error << std::endl;
        return 1;
    }

    juce::File fileNamed (const char* path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** Talkers near and far from the microphone, one after another, so levelling
        has something to even out. Given a length in seconds, the recording is
        repeated until it is at least that long, for timing long renders. */
    int writeTalkers (const juce::File& file, juce::int64 seconds)
    {
        QuorlinHost::AudioFile demo;
        demo.sampleRate = 48000.0;
        demo.bitsPerSample = 24;
        demo.samples = QuorlinHost::makeSpeechLike (demo.sampleRate, 2, { -12.0f, -34.0f, -18.0f, -40.0f, -10.0f, -28.0f }, 2.5, 7);

        juce::String error;
        const auto length = demo.samples.getNumSamples();
        const auto repeats = juce::jmax ((juce::int64) 1, (seconds * (juce::int64) demo.sampleRate + length - 1) / length);
        QuorlinHost::WavFileWriter writer;
        auto written = writer.open (file, demo.sampleRate, demo.samples.getNumChannels(), demo.bitsPerSample, error);

        for (juce::int64 i = 0; written && i < repeats; ++i)
            written = writer.write (demo.samples, 0, length, error);

        return written && writer.finish (error) ? 0 : failWith (error);
    }

    int writeConversation (const juce::File& file)
    {
        const auto conversation = QuorlinHost::makeConversation();
        juce::String error;
        return QuorlinHost::writeWavFile (file, { conversation.samples, conversation.sampleRate, 24 }, error) ? 0 : failWith (error);
    }

    /** The talkers' gap in the conversation as made and as levelled. */
    int printGap (const juce::File& made, const juce::File& levelled)
    {
        const auto phrases = QuorlinHost::makeConversation().phrases;
        juce::String text = "talkers' gap:";

        for (const auto& file : { made, levelled })
        {
            QuorlinHost::AudioFileReader reader;
            juce::String error;

            if (! reader.open (file, error) || ! reader.checkWholeData (error))
                return failWith (error);

            juce::AudioBuffer<float> audio (reader.getNumChannels(), (int) reader.getLength());

            if (! reader.read (audio, audio.getNumSamples(), error))
                return failWith (error);

            text << " " << juce::String (QuorlinHost::talkersGap (audio, reader.getSampleRate(), phrases), 1) << " LU "
                 << (file == made ? "before," : "after");
        }

        std::cout << text << std::endl;
        return 0;
    }
}

// Writes the recordings the install script levels as its demonstration, the
// same every time, and measures how far apart the conversation's talkers are.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::String first (argc > 1 ? argv[1] : "");

    if (first == "--conversation")
        return argc == 3 ? writeConversation (fileNamed (argv[2])) : usage();

    if (first == "--gap")
        return argc == 4 ? printGap (fileNamed (argv[2]), fileNamed (argv[3])) : usage();

    const auto seconds = argc == 3 ? QuorlinHost::parseWholeNumber (argv[2], 1, 360000) : std::optional<juce::int64> (0);

    if ((argc != 2 && argc != 3) || ! seconds.has_value() || first.startsWith ("-"))
        return usage();

    return writeTalkers (fileNamed (argv[1]), *seconds);
}
