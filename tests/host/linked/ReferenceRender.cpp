#include "LinkedSettings.h"
#include "../../helpers/RawAudio.h"

#include <iostream>

// Renders raw planar float32 audio through the processor class itself, linked
// directly, the way the offline host drives the module: the same settings
// applied before preparing, the same blocks with a shorter last one. The host
// tests compare the module's stream with this one sample for sample.
//
// usage: quorlin-reference-render IN.f32 OUT.f32 CHANNELS RATE BLOCK [ID=VALUE]...
int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::cerr << "usage: quorlin-reference-render IN.f32 OUT.f32 CHANNELS RATE BLOCK [ID=VALUE]..." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto inFile = juce::File (juce::String (argv[1]));
    const auto outFile = juce::File (juce::String (argv[2]));
    const auto channels = juce::String (argv[3]).getIntValue();
    const auto sampleRate = juce::String (argv[4]).getDoubleValue();
    const auto blockSize = juce::String (argv[5]).getIntValue();

    juce::AudioBuffer<float> audio;

    if (channels < 1 || channels > 2 || blockSize < 1 || ! RawAudio::read (inFile, channels, audio))
        return 1;

    const auto length = audio.getNumSamples();

    QuorlinProcessor processor;
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        return 1;

    if (! applyLinkedSettings (processor, argv + 6, argc - 6))
        return 1;

    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;

    for (int pos = 0; pos < length; pos += blockSize)
    {
        const auto count = juce::jmin (blockSize, length - pos);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, pos, count);
        processor.processBlock (block, midi);
    }

    return RawAudio::write (outFile, audio) ? 0 : 1;
}
