#include "AudioFileReader.h"

#include "FileIdentity.h"
#include "MediaContainer.h"
#include "MediaLimits.h"
#include "PartFile.h"
#include "PcmFileReader.h"

#include <cmath>
#include <cstring>

namespace QuorlinHost
{
    // The file as the sample reader sees it: the reader asks for exactly the
    // bytes its frames need, so a read that comes back short means the data
    // ends early.
    class AudioFileReader::WatchedStream : public juce::InputStream
    {
    public:
        explicit WatchedStream (std::unique_ptr<juce::FileInputStream> s) : file (std::move (s)) {}

        juce::int64 getTotalLength() override { return file->getTotalLength(); }
        bool isExhausted() override { return file->isExhausted(); }
        juce::int64 getPosition() override { return file->getPosition(); }
        bool setPosition (juce::int64 newPosition) override { return file->setPosition (newPosition); }

        int read (void* destBuffer, int maxBytesToRead) override
        {
            const auto got = file->read (destBuffer, maxBytesToRead);

            if (got < maxBytesToRead)
                cutShort = true;

            return got;
        }

        bool cutShort = false;

    private:
        std::unique_ptr<juce::FileInputStream> file;
    };

    AudioFileReader::AudioFileReader() = default;
    AudioFileReader::~AudioFileReader() = default;

    namespace
    {
        /** Whether the file holds a FLAC stream, after any ID3v2 tags in front. */
        bool holdsFlac (const juce::File& file)
        {
            juce::FileInputStream in (file);
            char marker[4] {};

            if (! in.openedOk())
                return false;

            const auto tags = measureLeadingId3 (in);
            return in.setPosition (tags.bytes) && in.read (marker, 4) == 4 && std::memcmp (marker, "fLaC", 4) == 0;
        }
    }

    bool AudioFileReader::open (const juce::File& audioFile, juce::String& error)
    {
        file = audioFile;
        decoder.reset();
        flac.reset();
        reader.reset();
        anyNumber = false;
        const auto fail = [&] (const juce::String& why) {
            error = "cannot read " + file.getFullPathName() + ": " + why;
            reader.reset();
            flac.reset();
            input.close();
            return false;
        };

        if (const auto why = whyNotThere (file); why.isNotEmpty())
            return fail (why);

        // Checked before opening: opening a pipe blocks until a writer comes,
        // and a pipe or device cannot be read a second time for the next pass.
        if (! isRegularFile (file))
        {
            error = file.getFullPathName() + " is not a regular file (inputs must be files that can be read twice, not pipes or devices)";
            reader.reset();
            return false;
        }

        juce::String why;

        if (! input.open (file, why))
            return fail (why);

        if (holdsFlac (input.getFile()))
            return openFlac (why) || fail (why);

        if (const auto layout = readChunkLayout (input.getFile()); layout.kind != ChunkLayout::Kind::other)
            return openPcm (layout, why) || fail (why);

        return openDecoder (error);
    }

    namespace
    {
        /** Why a file of this layout cannot be rendered, or nothing. The
            meters, the encoders and the plug-in size their buffers and
            filters by the rate: a rate outside the range stops here, before
            any of them or any output is made. */
        juce::String whyLayoutRefused (int numChannels, double sampleRate, juce::int64 length)
        {
            if (length < 0 || numChannels <= 0)
                return "unsupported length or channel count";

            if (! isSupportedSampleRate (sampleRate))
                return unsupportedRate (sampleRate);

            if (! isSupportedLength (length, sampleRate))
                return unsupportedLength();

            return {};
        }
    }

    /** A reader of the samples where the header says they are, refused
        where the header cannot be read as it stands, where the render cannot
        take its channels, rate or length, or where the file cannot hold them. */
    bool AudioFileReader::openPcm (const ChunkLayout& layout, juce::String& why)
    {
        const auto wav = layout.isWav();

        if (layout.refusal.isNotEmpty())
            why = layout.refusal;
        else if (! layout.hasFormat)
            why = juce::String ("it has no format (no ") + (wav ? "\"fmt \"" : "\"COMM\"") + " chunk; a damaged file?)";
        else if (! layout.hasData)
            why = juce::String ("it has no audio data (no ") + (wav ? "\"data\"" : "\"SSND\"") + " chunk; a damaged file?)";

        if (why.isNotEmpty())
            return false;

        numChannels = layout.numChannels;
        sampleRate = layout.sampleRate;
        bitsPerSample = juce::jmin (32, layout.bitsPerSample);
        length = layout.claimedFrames();
        position = 0;
        compressed = false;

        // The two counts of an AIFF's frames must agree: which is true cannot be told.
        if (! wav && layout.statedFrames != layout.dataBytes / layout.blockAlign)
        {
            why = "its COMM chunk claims " + juce::String (layout.statedFrames) + " frames, its SSND chunk holds "
                  + juce::String (layout.dataBytes / layout.blockAlign) + " (a damaged file?)";
            return false;
        }

        // A header that claims more frames than the whole file could hold is
        // refused before anything is read; data that ends a little early
        // fails the read that reaches its end.
        if (length > input.getSize() / layout.blockAlign)
        {
            why = "its header claims " + juce::String (length) + " frames, more than the file holds (a damaged file?)";
            return false;
        }

        why = whyLayoutRefused (numChannels, sampleRate, length);

        if (why.isNotEmpty())
            return false;

        auto in = input.getFile().createInputStream();

        if (in == nullptr || ! in->openedOk())
        {
            why = in != nullptr ? in->getStatus().getErrorMessage() : juce::String ("the file cannot be opened");
            return false;
        }

        auto watched = std::make_unique<WatchedStream> (std::move (in));
        stream = watched.get();
        reader = std::make_unique<PcmFileReader> (watched.release(), layout);
        return true;
    }

    bool AudioFileReader::openFlac (juce::String& why)
    {
        flac = std::make_unique<FlacFileReader>();

        if (! flac->open (input.getFile(), why))
            return false;

        numChannels = flac->getNumChannels();
        sampleRate = flac->getSampleRate();
        bitsPerSample = flac->getBitsPerSample();
        length = flac->getStatedLength();
        position = 0;
        compressed = true;
        why = whyLayoutRefused (numChannels, sampleRate, length);
        return why.isEmpty();
    }

    bool AudioFileReader::openDecoder (juce::String& error)
    {
        decoder = std::make_unique<FfmpegDecoder>();
        juce::String why;

        if (! decoder->open (input.getFile(), why, file))
        {
            error = "cannot read " + file.getFullPathName() + ": " + why;
            decoder.reset();
            return false;
        }

        numChannels = decoder->getNumChannels();
        sampleRate = decoder->getSampleRate();
        bitsPerSample = 0;
        length = decoder->getStatedLength();

        if (! isSupportedLength (length, sampleRate))
        {
            error = "cannot read " + file.getFullPathName() + ": " + unsupportedLength();
            decoder.reset();
            return false;
        }
        position = 0;
        compressed = true;
        decoderAtStart = true;
        return true;
    }

    namespace
    {
        // A lossy file may end a little short of the length its container
        // states (the last frame's padding); more than this is missing data.
        constexpr juce::int64 lossyLengthToleranceFrames = 4096;

        /** Decodes the opened file through, counting its frames. */
        bool decodesWhole (FfmpegDecoder& decoder, juce::int64& frames, juce::String& why)
        {
            juce::AudioBuffer<float> block (decoder.getNumChannels(), 8192);
            frames = 0;

            for (;;)
            {
                int got = 0;

                if (! decoder.read (block, block.getNumSamples(), got, why))
                    return false;

                frames += got;

                if (! isSupportedLength (frames, decoder.getSampleRate()))
                {
                    why = unsupportedLength();
                    return false;
                }

                if (got < block.getNumSamples())
                    break;
            }

            if (decoder.isLengthStated() && frames < decoder.getStatedLength() - lossyLengthToleranceFrames)
            {
                why = "its audio data ends early (" + juce::String (frames) + " of " + juce::String (decoder.getStatedLength())
                      + " frames; a truncated file?)";
                return false;
            }

            if (frames == 0)
            {
                why = "it holds no audio";
                return false;
            }

            return true;
        }
    }

    bool AudioFileReader::checkWholeData (juce::String& error)
    {
        juce::String why;

        if (! compressed)
            return true;

        // The decoder opened for the header does the check, so the file is
        // opened again only to start over from its first frame.
        decoderAtStart = false;

        if (flac != nullptr ? flac->countFrames (length, why) : decodesWhole (*decoder, length, why))
        {
            if (const auto changed = input.whyChanged(); changed.isNotEmpty())
                return failRead (changed, error);

            rewind();
            return true;
        }

        return failRead (why, error);
    }

    void AudioFileReader::rewind()
    {
        position = 0;
        juce::String why;

        // Opened once already: should either fail now, the next read says so.
        if (flac != nullptr)
        {
            flac = std::make_unique<FlacFileReader>();
            flac->open (input.getFile(), why);
        }

        if (decoder != nullptr && ! decoderAtStart)
        {
            decoderAtStart = true;
            decoder = std::make_unique<FfmpegDecoder>();
            decoder->open (input.getFile(), why, file);
        }
    }

    bool AudioFileReader::failRead (const juce::String& why, juce::String& error)
    {
        // A file changed in place is the cause of whatever the read then met.
        const auto changed = input.whyChanged();
        error = "cannot read " + file.getFullPathName() + ": " + (changed.isNotEmpty() ? changed : why);
        return false;
    }

    /** A block from FFmpeg's decoder or libFLAC, which must hold every frame asked for. */
    bool AudioFileReader::readDecoded (juce::AudioBuffer<float>& block, int numFrames, juce::String& why)
    {
        int got = 0;
        decoderAtStart = false;
        const auto ok = flac != nullptr ? flac->read (block, numFrames, got, why) : decoder->read (block, numFrames, got, why);

        if (ok && got == numFrames)
            return true;

        if (why.isEmpty())
            why = "its audio data ends early or is damaged";

        return false;
    }

    bool AudioFileReader::read (juce::AudioBuffer<float>& block, int numFrames, juce::String& error)
    {
        jassert (numFrames <= block.getNumSamples() && numChannels == block.getNumChannels());
        juce::String why;

        if ((reader == nullptr && decoder == nullptr && flac == nullptr) || numFrames > length - position)
            return failRead ("read past its end", error);

        if (reader != nullptr ? ! reader->read (&block, 0, numFrames, position, true, true) || stream->cutShort
                              : ! readDecoded (block, numFrames, why))
            return failRead (why.isNotEmpty() ? why : juce::String ("its audio data ends early or is damaged"), error);

        if (const auto changed = input.whyChanged(); changed.isNotEmpty())
            return failRead (changed, error);

        position += numFrames;

        for (int ch = 0; ch < numChannels && ! anyNumber; ++ch)
        {
            const auto* samples = block.getReadPointer (ch);

            for (int i = 0; i < numFrames && ! anyNumber; ++i)
                anyNumber = std::isfinite (samples[i]);
        }

        // A render would be silence, as if the file had been: it is refused instead.
        if (position == length && length > 0 && ! anyNumber)
            return failRead ("every sample in it is NaN or infinite, not a number (a damaged file?)", error);

        return true;
    }

    bool readAudioFile (const juce::File& file, AudioFile& result, juce::String& error)
    {
        AudioFileReader reader;

        if (! reader.open (file, error) || ! reader.checkWholeData (error))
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
}
