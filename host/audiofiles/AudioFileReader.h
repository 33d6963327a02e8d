#pragma once

#include "ChunkLayout.h"
#include "FfmpegDecoder.h"
#include "FlacFileReader.h"
#include "OpenedInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    struct AudioFile
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
    };

    /** Reads a WAV, RF64 or AIFF file block by block from the start where
        its chunks say the samples are (PcmFileReader), a FLAC file with
        libFLAC (FlacFileReader), and MP3, M4A, Opus and Ogg Vorbis through
        FFmpeg. The file is opened once (OpenedInput), and
        every pass reads that file, never the path again; a file changed in
        place while it is read fails the read. Opening checks the header: a
        WAV or AIFF file that claims more frames than it holds is refused
        before anything is read, and data that ends early fails the read that
        reaches it rather than coming back as silence. A compressed file's
        length is the header's until checkWholeData() has decoded it through
        and counted its frames. A file whose every sample is NaN or infinite
        fails the read of its last block. */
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
            data is whole (and, for a lossy one, to count its frames);
            uncompressed data is checked as it is read. */
        bool checkWholeData (juce::String& error);

        /** The next numFrames into the start of the block's channels. */
        bool read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error);

        /** Back to the first frame, for another pass over the file. */
        void rewind();

        /** The opened file, to be read by others as the same file (its tags), never by its path again. */
        juce::File getOpenedFile() const { return input.getFile(); }

        /** Whether FFmpeg decodes it (MP3, M4A, Opus, Ogg Vorbis). */
        bool isDecodedByFfmpeg() const noexcept { return decoder != nullptr; }

    private:
        class WatchedStream;

        bool openPcm (const ChunkLayout& layout, juce::String& why);
        bool openFlac (juce::String& why);
        bool openDecoder (juce::String& error);
        bool readDecoded (juce::AudioBuffer<float>& block, int numFrames, juce::String& why);
        bool failRead (const juce::String& why, juce::String& error);

        juce::File file;
        OpenedInput input;
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<FlacFileReader> flac;
        WatchedStream* stream = nullptr; // owned by the reader
        int numChannels = 0, bitsPerSample = 0;
        double sampleRate = 0.0;
        juce::int64 length = 0, position = 0;
        bool compressed = false;
        std::unique_ptr<FfmpegDecoder> decoder;

        // Whether the decoder has handed out nothing yet, so a rewind need not open the file again.
        bool decoderAtStart = false;

        // Whether any sample read so far is a finite number.
        bool anyNumber = false;
    };

    /** Reads a whole audio file of a format AudioFileReader reads. Fails with a message for anything else. */
    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error);
}
