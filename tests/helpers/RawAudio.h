#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/** Audio as a plain file of 32-bit floats, one channel after the other, as
    the tests hand it between processes built on different copies of the
    framework. Header-only, so each program compiles it against its own. */
namespace RawAudio
{
    inline bool write (const juce::File& file, const juce::AudioBuffer<float>& audio)
    {
        juce::MemoryOutputStream out;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            out.write (audio.getReadPointer (ch), sizeof (float) * (size_t) audio.getNumSamples());

        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    /** The file's samples split into numChannels equal channels; a trailing
        part too short for a whole frame is dropped. False when the file
        cannot be read. */
    inline bool read (const juce::File& file, int numChannels, juce::AudioBuffer<float>& audio)
    {
        juce::MemoryBlock raw;

        if (numChannels < 1 || ! file.loadFileAsData (raw))
            return false;

        const auto length = (int) (raw.getSize() / sizeof (float) / (size_t) numChannels);
        audio.setSize (numChannels, length);

        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (audio.getWritePointer (ch), static_cast<const float*> (raw.getData()) + ch * length,
                         sizeof (float) * (size_t) length);

        return true;
    }

    /** The file's audio, or none when it cannot be read. */
    inline juce::AudioBuffer<float> read (const juce::File& file, int numChannels)
    {
        juce::AudioBuffer<float> audio;
        return read (file, numChannels, audio) ? audio : juce::AudioBuffer<float>();
    }
}
