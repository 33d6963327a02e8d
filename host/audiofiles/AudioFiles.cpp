#include "AudioFiles.h"

#include "FileIdentity.h"

namespace QuorlinHost
{
    // Lets the format's writer own a stream while the file stays ours, so it
    // can be checked after the writer has finished the header. It notes how
    // long the file must be: the framework's file stream takes a short write
    // of its last buffer (the disk filling up) for success.
    class AudioFileWriter::ForwardingStream : public juce::OutputStream
    {
    public:
        ForwardingStream (juce::FileOutputStream& s, juce::int64& e) : file (s), end (e) {}

        void flush() override { file.flush(); }
        bool setPosition (juce::int64 newPosition) override { return file.setPosition (newPosition); }
        juce::int64 getPosition() override { return file.getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            const auto ok = file.write (data, numBytes);
            end = juce::jmax (end, file.getPosition());
            return ok;
        }

    private:
        juce::FileOutputStream& file;
        juce::int64& end;
    };

    namespace
    {
        // The stream's status holds the system's reason ("No space left on
        // device", "File too large") once a write has failed outright.
        juce::String writingFailure (const juce::Result& status, const juce::File& file)
        {
            return "writing failed: " + (status.failed() ? status.getErrorMessage() : whyFileCameOutShort (file));
        }
    }

    AudioFileWriter::AudioFileWriter() = default;

    AudioFileWriter::~AudioFileWriter()
    {
        // An unfinished file goes: the writer and the stream close it, the part file deletes it.
        encoder.reset();
        writer.reset();
        file.reset();
        part.reset();
    }

    bool AudioFileWriter::failure (const juce::String& why, juce::String& error)
    {
        error = "cannot write " + target.getFullPathName() + ": " + why;
        failed = true;
        return false;
    }

    bool WavFileWriter::open (const juce::File& target, double sampleRate, int numChannels, int bitsPerSample,
                              juce::String& error, Replacing replacing)
    {
        OutputSettings settings;
        settings.replacing = replacing;
        settings.sampleRate = sampleRate;
        settings.numChannels = numChannels;
        settings.bitsPerSample = bitsPerSample;
        return writer.open (target, settings, error);
    }

    bool AudioFileWriter::open (const juce::File& targetFile, const OutputSettings& settings, juce::String& error)
    {
        target = targetFile;
        completed = false;

        if (target.isDirectory())
            return failure ("it is a folder", error);

        if (existsAsNonFile (target))
            return failure ("it is not a regular file", error);

        if (const auto why = whyFolderCannotTakeFiles (target.getParentDirectory()); why.isNotEmpty())
            return failure (why, error);

        part = std::make_unique<PartFile> (target, settings.replacing);
        juce::String why;

        if (! part->create (why))
            return failure (why, error);

        if (isLossy (settings.format))
        {
            encoder = std::make_unique<FfmpegEncoder>();
            const EncoderSettings encoding { settings.format, settings.sampleRate, settings.numChannels,
                                             settings.bitrateKbps, settings.tags, settings.vbrQuality };

            if (! encoder->open (part->getFile(), encoding, why))
                return failure (why, error);

            return true;
        }

        file = part->getFile().createOutputStream();

        if (file == nullptr || ! file->openedOk())
            return failure (file != nullptr ? writingFailure (file->getStatus(), part->getFile()) : juce::String ("the part file cannot be opened"), error);

        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::AiffAudioFormat aiff;
        juce::AudioFormat& format = settings.format == OutputFormat::flac   ? static_cast<juce::AudioFormat&> (flac)
                                    : settings.format == OutputFormat::aiff ? static_cast<juce::AudioFormat&> (aiff)
                                                                            : static_cast<juce::AudioFormat&> (wav);
        writer.reset (format.createWriterFor (new ForwardingStream (*file, expectedSize), settings.sampleRate,
                                              (unsigned int) settings.numChannels, settings.bitsPerSample, {}, 0));

        if (writer == nullptr)
            return failure (format.getFormatName().upToFirstOccurrenceOf (" ", false, false) + " cannot hold "
                                + juce::String (settings.bitsPerSample) + "-bit audio at this rate",
                            error);

        return true;
    }

    bool AudioFileWriter::write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
    {
        if (failed || completed || (writer == nullptr && encoder == nullptr))
            return failure ("the file is not open", error);

        if (encoder != nullptr)
        {
            juce::String why;
            return encoder->write (block, start, numFrames, why) || failure (why, error);
        }

        if (! writer->writeFromAudioSampleBuffer (block, start, numFrames) || file->getStatus().failed())
            return failure (writingFailure (file->getStatus(), part->getFile()), error);

        return true;
    }

    bool AudioFileWriter::complete (juce::String& error)
    {
        if (failed || completed || (writer == nullptr && encoder == nullptr))
            return failure ("the file is not open", error);

        if (encoder != nullptr)
        {
            juce::String why;
            const auto ended = encoder->finish (why);
            encodedKbps = encoder->getAverageKbps();
            encoder.reset();

            if (! ended)
                return failure (why, error);

            completed = true;
            return true;
        }

        writer.reset(); // writes the header's final sizes
        file->flush();
        const auto written = file->getStatus();
        file.reset();

        if (written.failed() || part->getFile().getSize() != expectedSize)
            return failure (writingFailure (written, part->getFile()), error);

        completed = true;
        return true;
    }

    bool AudioFileWriter::commit (juce::String& error)
    {
        if (failed || ! completed)
            return failure ("the file is not complete", error);

        juce::String why;

        if (! part->replaceTarget (why))
            return failure (why, error);

        return true;
    }

    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error)
    {
        WavFileWriter writer;

        return writer.open (file, audio.sampleRate, audio.samples.getNumChannels(), audio.bitsPerSample, error)
               && writer.write (audio.samples, 0, audio.samples.getNumSamples(), error)
               && writer.finish (error);
    }
}
