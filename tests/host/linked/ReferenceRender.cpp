#include "LinkedSettings.h"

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

    juce::MemoryBlock raw;

    if (channels < 1 || channels > 2 || blockSize < 1 || ! inFile.loadFileAsData (raw))
        return 1;

    const auto length = (int) (raw.getSize() / sizeof (float) / (size_t) channels);
    juce::AudioBuffer<float> audio (channels, length);

    for (int ch = 0; ch < channels; ++ch)
        std::memcpy (audio.getWritePointer (ch), static_cast<const float*> (raw.getData()) + ch * length,
                     sizeof (float) * (size_t) length);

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

    juce::MemoryOutputStream out;

    for (int ch = 0; ch < channels; ++ch)
        out.write (audio.getReadPointer (ch), sizeof (float) * (size_t) length);

    return outFile.replaceWithData (out.getData(), out.getDataSize()) ? 0 : 1;
}
