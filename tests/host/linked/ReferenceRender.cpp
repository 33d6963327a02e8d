#include "LinkedSettings.h"
#include "../../helpers/RawAudio.h"

#include <iostream>

// Renders raw planar float32 audio through the processor class itself, linked
// directly, the way the offline host drives the module: the same settings
// applied before preparing, the same blocks with a shorter last one. The host
// tests compare the module's stream with this one sample for sample. With
// --aligned the first latency frames are dropped and as many frames of silence
// are processed after the input (in blocks of the same size, the last shorter),
// so the output lines up with the input as the host's default render does.
//
// usage: quorlin-reference-render IN.f32 OUT.f32 CHANNELS RATE BLOCK [--aligned] [ID=VALUE]...
int main (int argc, char** argv)
{
    if (argc < 6)
    {
        std::cerr << "usage: quorlin-reference-render IN.f32 OUT.f32 CHANNELS RATE BLOCK [--aligned] [ID=VALUE]..." << std::endl;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto inFile = juce::File (juce::String (argv[1]));
    const auto outFile = juce::File (juce::String (argv[2]));
    const auto channels = juce::String (argv[3]).getIntValue();
    const auto sampleRate = juce::String (argv[4]).getDoubleValue();
    const auto blockSize = juce::String (argv[5]).getIntValue();
    const auto aligned = argc > 6 && juce::String (argv[6]) == "--aligned";
    const auto firstSetting = aligned ? 7 : 6;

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

    if (! applyLinkedSettings (processor, argv + firstSetting, argc - firstSetting))
        return 1;

    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    const auto process = [&] (juce::AudioBuffer<float>& buffer, int pos, int count) {
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, pos, count);
        processor.processBlock (block, midi);
    };

    for (int pos = 0; pos < length; pos += blockSize)
        process (audio, pos, juce::jmin (blockSize, length - pos));

    if (aligned)
    {
        const auto latency = processor.getLatencySamples();
        juce::AudioBuffer<float> stream (channels, length + latency);
        stream.clear();

        for (int ch = 0; ch < channels; ++ch)
            stream.copyFrom (ch, 0, audio, ch, 0, length);

        for (int pos = length; pos < length + latency; pos += blockSize)
            process (stream, pos, juce::jmin (blockSize, length + latency - pos));

        for (int ch = 0; ch < channels; ++ch)
            audio.copyFrom (ch, 0, stream, ch, latency, length);
    }

    return RawAudio::write (outFile, audio) ? 0 : 1;
}
