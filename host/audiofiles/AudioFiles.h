#pragma once

#include "AudioFileReader.h"
#include "FfmpegEncoder.h"
#include "OutputFormats.h"
#include "PartFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace QuorlinHost
{
    /** What an output is written as. The bit depth is the lossless formats'
        (for WAV 32 bits means float); the bit rate and tags the lossy ones'. */
    struct OutputSettings
    {
        OutputFormat format = OutputFormat::wav;
        double sampleRate = 48000.0;
        int numChannels = 2, bitsPerSample = 24, bitrateKbps = 0;
        MediaTags tags;
        int vbrQuality = -1; // an MP3's LAME quality, 0 to 9, for a variable bit rate

        /** Whether the finished file may take the place of one found at the target. */
        Replacing replacing = Replacing::allowed;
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
        bool open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample, juce::String& error,
                   Replacing replacing = Replacing::allowed);
        bool write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
        {
            return writer.write (block, start, numFrames, error);
        }
        bool finish (juce::String& error) { return writer.finish (error); }

    private:
        AudioFileWriter writer;
    };

    /** Writes a whole WAV file through WavFileWriter: the target is either
        replaced completely or left as it was. */
    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error);
}
