/*
 * Runs the processor inside the test program with the same settings and block types the LADSPA
 * host uses. Construction applies the settings before prepareToPlay, so preparation sees them, and
 * render then processes a copy of the input in place.
 */
#include "LinkedProcessor.h"

LinkedProcessor::LinkedProcessor (double rate, const std::vector<ControlSetting>& settings) : sampleRate (rate)
{
    apply (settings);
    prepare();
}

void LinkedProcessor::apply (const std::vector<ControlSetting>& settings)
{
    // Settings come in plain units, while the host call takes 0 to 1. Unknown IDs are skipped.
    for (const auto& setting : settings)
        if (auto* parameter = processor.apvts.getParameter (setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
}

void LinkedProcessor::prepare()
{
    processor.setRateAndBufferSizeDetails (sampleRate, 4096);
    processor.prepareToPlay (sampleRate, 4096);
}

Planar LinkedProcessor::render (const Planar& input, size_t blockSize, const std::vector<BlockSettings>& changes)
{
    const auto length = input.front().size();
    Planar output = input;
    juce::MidiBuffer midi;
    int block = 0;

    for (size_t pos = 0; pos < length; pos += blockSize, ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                apply (change.settings);

        // The buffer refers to these pointers without copying, so processBlock writes straight
        // into output.
        float* channels[] { output[0].data() + pos, output[1].data() + pos };
        juce::AudioBuffer<float> buffer (channels, 2, (int) std::min (blockSize, length - pos));
        processor.processBlock (buffer, midi);
    }

    return output;
}
