#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    struct AudioFile
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
    };

    /** Reads only the header of a WAV, AIFF or FLAC file, failing as readAudioFile does. */
    bool readChannelCount (const juce::File& file, int& numChannels, juce::String& error);

    /** Reads a whole WAV, AIFF or FLAC file. Fails with a message for anything else. */
    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error);

    /** Writes a WAV file (32 bits means float) through a temporary file beside
        it, so the target is either replaced completely or left as it was. */
    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error);
}
