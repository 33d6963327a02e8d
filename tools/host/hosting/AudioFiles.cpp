#include "AudioFiles.h"

#include "FileIdentity.h"
#include "FlacCheck.h"

#include <cstring>

namespace QuorlinHost
{
    // The file as the format's reader sees it. Once the header is read, the
    // reader of an uncompressed format asks for exactly the bytes its frames
    // need, so a read that comes back short means the data ends early.
    //
    // While it reads a WAV header, the framework hands the text of every
    // "iXML" and "axml" chunk to its XML parser, which a hostile chunk sends
    // past the chunk's end or, nested deep enough, overflows the stack of.
    // Nothing here uses that metadata, so the content of such a chunk reads
    // as zero bytes, which parse as nothing. The chunk is recognised as the
    // reader walks the file: a 4-byte read of its type, then one of its
    // length right after it, then the content.
    class AudioFileReader::WatchedStream : public juce::InputStream
    {
    public:
        WatchedStream (std::unique_ptr<juce::FileInputStream> s, bool hideXmlChunks)
            : file (std::move (s)), hidesXmlChunks (hideXmlChunks)
        {
        }

        juce::int64 getTotalLength() override { return file->getTotalLength(); }
        bool isExhausted() override { return file->isExhausted(); }
        juce::int64 getPosition() override { return file->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return file->setPosition (newPosition); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto start = file->getPosition();
            const auto got = file->read (destBuffer, maxBytesToRead);

            if (watching && got < maxBytesToRead)
                cutShort = true;

            if (hidesXmlChunks && ! watching && got > 0)
                hideXmlChunkText (static_cast<char*> (destBuffer), start, got);

            return got;
        }

        bool watching = false, cutShort = false;

    private:
        void hideXmlChunkText (char* bytes, juce::int64 start, int count)
        {
            if (count == 4 && start == xmlChunkTypeAt + 4)
            {
                hiddenFrom = start + 4;
                hiddenTo = hiddenFrom + (juce::int64) juce::ByteOrder::littleEndianInt (bytes);
            }

            const auto isXmlType = count == 4 && (std::memcmp (bytes, "iXML", 4) == 0 || std::memcmp (bytes, "axml", 4) == 0);
            xmlChunkTypeAt = isXmlType ? start : -8;

            const auto from = juce::jmax (start, hiddenFrom);
            const auto to = juce::jmin (start + count, hiddenTo);

            if (from < to)
                std::memset (bytes + (from - start), 0, (size_t) (to - from));
        }

        std::unique_ptr<juce::FileInputStream> file;
        const bool hidesXmlChunks;
        juce::int64 xmlChunkTypeAt = -8, hiddenFrom = 0, hiddenTo = 0;
    };

    AudioFileReader::AudioFileReader() = default;
    AudioFileReader::~AudioFileReader() = default;

    bool AudioFileReader::open (const juce::File& audioFile, juce::String& error)
    {
        file = audioFile;
        const auto fail = [&] (const juce::String& why) {
            error = "cannot read " + file.getFullPathName() + ": " + why;
            reader.reset();
            return false;
        };

        if (! file.exists())
            return fail ("no such file");

        // Checked before opening: opening a pipe blocks until a writer comes,
        // and a pipe or device cannot be read a second time for the next pass.
        if (! isRegularFile (file))
        {
            error = file.getFullPathName() + " is not a regular file (inputs must be files that can be read twice, not pipes or devices)";
            reader.reset();
            return false;
        }

        juce::WavAudioFormat wav;
        juce::AiffAudioFormat aiff;
        juce::FlacAudioFormat flac;
        juce::AudioFormat* const formats[] { &wav, &aiff, &flac };
        compressed = false;

        // Chosen by the file's extension first and then by its content, as the
        // framework's format manager does: a recording named otherwise reads too.
        for (const auto byExtension : { true, false })
            for (auto* format : formats)
            {
                if (reader != nullptr || format->canHandleFile (file) != byExtension)
                    continue;

                auto in = file.createInputStream();

                if (in == nullptr || ! in->openedOk())
                    return fail ("the file cannot be opened");

                auto watched = std::make_unique<WatchedStream> (std::move (in), format == &wav);
                stream = watched.get();
                reader.reset (format->createReaderFor (watched.release(), true));
                compressed = format == &flac;
            }

        if (reader == nullptr)
            return fail ("not a WAV, AIFF or FLAC file in an encoding it can decode");

        numChannels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        bitsPerSample = (int) reader->bitsPerSample;
        length = reader->lengthInSamples;
        position = 0;

        if (length < 0 || numChannels == 0)
            return fail ("unsupported length or channel count");

        // The meters size their buffers by the rate: a header's absurd rate must not reach them.
        if (! (sampleRate > 0.0 && sampleRate <= 1.0e6))
            return fail ("unsupported sample rate " + juce::String (sampleRate) + " Hz");

        if (! compressed)
        {
            const auto bytesPerFrame = (juce::int64) numChannels * (juce::int64) ((bitsPerSample + 7) / 8);

            if (length > file.getSize() / juce::jmax ((juce::int64) 1, bytesPerFrame))
                return fail ("its header claims " + juce::String (length) + " frames, more than the file holds (a damaged file?)");

            stream->watching = true;
        }

        return true;
    }

    bool AudioFileReader::checkWholeData (juce::String& error) const
    {
        juce::String why;

        if (! compressed || flacDecodesWhole (file, length, why))
            return true;

        error = "cannot read " + file.getFullPathName() + ": " + why;
        return false;
    }

    bool AudioFileReader::read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
    {
        jassert (numFrames <= block.getNumSamples() && numChannels == block.getNumChannels());

        if (reader == nullptr || numFrames > length - position)
        {
            error = "cannot read " + file.getFullPathName() + ": read past its end";
            return false;
        }

        if (! reader->read (&block, 0, numFrames, position, true, true) || stream->cutShort)
        {
            error = "cannot read " + file.getFullPathName() + ": its audio data ends early or is damaged";
            return false;
        }

        position += numFrames;
        return true;
    }

    // Lets the format's writer own a stream while the file stays ours, so it
    // can be checked after the writer has finished the header. It notes how
    // long the file must be: the framework's file stream takes a short write
    // of its last buffer (the disk filling up) for success.
    class WavFileWriter::ForwardingStream : public juce::OutputStream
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

    WavFileWriter::WavFileWriter() = default;

    WavFileWriter::~WavFileWriter()
    {
        // An unfinished file goes: the writer and the stream close it, the part file deletes it.
        writer.reset();
        file.reset();
        part.reset();
    }

    bool WavFileWriter::failure (const juce::String& why, juce::String& error)
    {
        error = "cannot write " + target.getFullPathName() + ": " + why;
        failed = true;
        return false;
    }

    bool WavFileWriter::open (const juce::File& targetFile, double sampleRate, int numChannels, int bitsPerSample,
                              juce::String& error)
    {
        target = targetFile;

        if (target.isDirectory())
            return failure ("it is a folder", error);

        if (existsAsNonFile (target))
            return failure ("it is not a regular file", error);

        if (! target.getParentDirectory().isDirectory())
            return failure ("its folder does not exist", error);

        part = std::make_unique<PartFile> (target);
        juce::String why;

        if (! part->create (why))
            return failure (why, error);

        file = part->getFile().createOutputStream();

        if (file == nullptr || ! file->openedOk())
            return failure ("the folder is not writable", error);

        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (new ForwardingStream (*file, expectedSize), sampleRate, (unsigned int) numChannels,
                                           bitsPerSample, {}, 0));

        if (writer == nullptr)
            return failure ("WAV cannot hold " + juce::String (bitsPerSample) + "-bit audio at this rate", error);

        return true;
    }

    bool WavFileWriter::write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& error)
    {
        if (failed || writer == nullptr)
            return failure ("the file is not open", error);

        if (! writer->writeFromAudioSampleBuffer (block, start, numFrames) || file->getStatus().failed())
            return failure ("writing failed (disk full?)", error);

        return true;
    }

    bool WavFileWriter::finish (juce::String& error)
    {
        if (failed || writer == nullptr)
            return failure ("the file is not open", error);

        writer.reset(); // writes the header's final sizes
        file->flush();
        const auto written = file->getStatus();
        file.reset();

        if (written.failed() || part->getFile().getSize() != expectedSize)
            return failure ("writing failed (disk full?)", error);

        if (! part->replaceTarget())
            return failure ("the file could not be replaced", error);

        return true;
    }

    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error)
    {
        AudioFileReader reader;

        if (! reader.open (file, error))
            return false;

        if (reader.getLength() > std::numeric_limits<int>::max())
        {
            error = "cannot read " + file.getFullPathName() + ": too long to hold in memory";
            return false;
        }

        result.samples.setSize (reader.getNumChannels(), (int) reader.getLength());
        result.sampleRate = reader.getSampleRate();
        result.bitsPerSample = reader.getBitsPerSample();
        return reader.read (result.samples, result.samples.getNumSamples(), error);
    }

    bool writeWavFile (const juce::File& file, const AudioFile& audio, juce::String& error)
    {
        WavFileWriter writer;

        return writer.open (file, audio.sampleRate, audio.samples.getNumChannels(), audio.bitsPerSample, error)
               && writer.write (audio.samples, 0, audio.samples.getNumSamples(), error)
               && writer.finish (error);
    }
}
