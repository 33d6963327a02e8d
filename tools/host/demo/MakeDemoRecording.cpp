#include "hosting/AudioFiles.h"
#include "hosting/SpeechLikeSignal.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Writes the demo recording: talkers near and far from the microphone, one
// after another, so levelling has something to even out. The same seed always
// gives the same file.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quorlin-demo-recording OUT.wav" << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    QuorlinHost::AudioFile demo;
    demo.sampleRate = 48000.0;
    demo.bitsPerSample = 24;
    demo.samples = QuorlinHost::makeSpeechLike (demo.sampleRate, 2, { -12.0f, -34.0f, -18.0f, -40.0f, -10.0f, -28.0f }, 2.5, 7);

    juce::String error;

    if (! QuorlinHost::writeWavFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), demo, error))
    {
        std::cerr << "quorlin-demo-recording: " << error << std::endl;
        return 1;
    }

    return 0;
}
