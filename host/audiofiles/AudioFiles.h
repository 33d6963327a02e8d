#pragma once

#include "ChunkLayout.h"
#include "FfmpegDecoder.h"
#include "FfmpegEncoder.h"
#include "FlacFileReader.h"
#include "OpenedInput.h"
#include "OutputFormats.h"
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

    /** Reads a WAV, RF64 or AIFF file block by block from the start where its
        chunks say the samples are (PcmFileReader), a FLAC file with libFLAC, and MP3, M4A, Opus and
        Ogg Vorbis through FFmpeg. The file is opened once (OpenedInput), and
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

    /** What an output is written as. The bit depth is the lossless formats'
        (for WAV 32 bits means float); the bit rate and tags the lossy ones'. */
    struct OutputSettings
    {
        OutputFormat format = OutputFormat::wav;
        double sampleRate = 48000.0;
        int numChannels = 2, bitsPerSample = 24, bitrateKbps = 0;
        MediaTags tags;
    };

    /** Writes a WAV, FLAC or AIFF file with the framework's writers, or an MP3,
        Opus or M4A file through FFmpeg, block by block into a hidden part file
        beside the target. complete() ends the file there, where it can be read
        back, and commit() moves it into place; finish() does both. Destroyed
        uncommitted, or failing anywhere, it leaves the target as it was and no
        part file behind, and so does an interrupting signal. */
    class AudioFileWriter
    {
    public:
        AudioFileWriter();
        ~AudioFileWriter();

        bool open (const juce::File& target, const OutputSettings& settings, juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error);
        bool complete (juce::String& error);
        bool commit (juce::String& error);
        bool finish (juce::String& error) { return complete (error) && commit (error); }

        /** For a lossy output, once complete: the audio's bit rate as encoded (kb/s); 0 otherwise. */
        double getEncodedKbps() const noexcept { return encodedKbps; }

        /** The part file, whole once complete() has succeeded. */
        juce::File getPartFile() const { return part != nullptr ? part->getFile() : juce::File(); }

    private:
        class ForwardingStream;

        bool failure (const juce::String& why, juce::String& error);

        juce::File target;
        std::unique_ptr<PartFile> part;
        std::unique_ptr<juce::FileOutputStream> file;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        std::unique_ptr<FfmpegEncoder> encoder;
        juce::int64 expectedSize = 0;
        double encodedKbps = 0.0;
        bool failed = false, completed = false;
    };

    /** Writes a WAV file (32 bits means float) block by block, as AudioFileWriter does. */
    class WavFileWriter
    {
    public:
        bool open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample, juce::String& error);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
        {
            return writer.write (block, start, numFrames, error);
        }
        bool finish (juce::String& error) { return writer.finish (error); }

    private:
        AudioFileWriter writer;
    };

    /** Reads a whole audio file of a format AudioFileReader reads. Fails with a message for anything else. */
    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error);

    /** Writes a whole WAV file through WavFileWriter: the target is either
        replaced completely or left as it was. */
    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error);
}
