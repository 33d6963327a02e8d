#include "audiofiles/AudioFiles.h"
#include "text/NumberText.h"
#include "signals/SpeechLikeSignal.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Writes the demo recording: talkers near and far from the microphone, one
// after another, so levelling has something to even out. The same seed always
// gives the same file. Given a length in seconds, it repeats the recording
// until it is at least that long, for timing long renders.
int main (int argc, char** argv)
{
    const auto seconds = argc == 3 ? QuorlinHost::parseWholeNumber (argv[2], 1, 360000) : std::optional<juce::int64> (0);

    if ((argc != 2 && argc != 3) || ! seconds.has_value())
    {
        std::cerr << "usage: quorlin-demo-recording OUT.wav [SECONDS]" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    QuorlinHost::AudioFile demo;
    demo.sampleRate = 48000.0;
    demo.bitsPerSample = 24;
    demo.samples = QuorlinHost::makeSpeechLike (demo.sampleRate, 2, { -12.0f, -34.0f, -18.0f, -40.0f, -10.0f, -28.0f }, 2.5, 7);

    juce::String error;
    const auto length = demo.samples.getNumSamples();
    const auto repeats = juce::jmax ((juce::int64) 1, (*seconds * (juce::int64) demo.sampleRate + length - 1) / length);
    QuorlinHost::WavFileWriter writer;
    auto written = writer.open (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), demo.sampleRate,
                                demo.samples.getNumChannels(), demo.bitsPerSample, error);

    for (juce::int64 i = 0; written && i < repeats; ++i)
        written = writer.write (demo.samples, 0, length, error);

    if (! written || ! writer.finish (error))
    {
        std::cerr << "quorlin-demo-recording: " << error << std::endl;
        return 1;
    }

    return 0;
}
