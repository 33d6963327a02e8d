#pragma once

#include "PartFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    struct AudioFile
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
    };

    /** Reads a WAV, AIFF or FLAC file block by block from the start. Opening
        checks the header: a WAV or AIFF file that claims more frames than it
        holds is refused before anything is read, and data that ends early
        fails the read that reaches it rather than coming back as silence. */
    class AudioFileReader
    {
    public:
        AudioFileReader();
        ~AudioFileReader();

        bool open (const juce::File& file, juce::String& error);

        int getNumChannels() const noexcept { return numChannels; }
        double getSampleRate() const noexcept { return sampleRate; }
        int getBitsPerSample() const noexcept { return bitsPerSample; }
        juce::int64 getLength() const noexcept { return length; }

        /** For a compressed file, decodes it once through to check that its
            data is whole; uncompressed data is checked as it is read. */
        bool checkWholeData (juce::String& error) const;

        /** The next numFrames into the start of the block's channels. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

        /** Back to the first frame, for another pass over the file. */
        void rewind() noexcept { position = 0; }

    private:
        class WatchedStream;

        juce::File file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        WatchedStream* stream = nullptr; // owned by the reader
        int numChannels = 0, bitsPerSample = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0, position = 0;
        bool compressed = false;
    };

    /** Writes a WAV file (32 bits means float) block by block into a hidden
        part file beside the target, moved into place by finish() once every byte is
        on disk. Destroyed unfinished, or failing anywhere, it leaves the target
        as it was and no part file behind, and so does an interrupting signal. */
    class WavFileWriter
    {
    public:
        WavFileWriter();
        ~WavFileWriter();

        bool open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample, juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error);
        bool finish (juce::String& error);

    private:
        class ForwardingStream;

        bool failure (const juce::String& why, juce::String& error);

        juce::File target;
        std::unique_ptr<PartFile> part;
        std::unique_ptr<juce::FileOutputStream> file;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::int64 expectedSize = 0;
        bool failed = false;
    };

    /** Reads a whole WAV, AIFF or FLAC file. Fails with a message for anything else. */
    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error);

    /** Writes a whole WAV file through WavFileWriter: the target is either
        replaced completely or left as it was. */
    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error);
}
