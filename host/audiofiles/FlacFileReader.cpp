#include "FlacFileReader.h"

#include "MediaLimits.h"

#include <FLAC/stream_decoder.h>

namespace QuorlinHost
{
    struct FlacFileReader::State
    {
        ~State()
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        FLAC__StreamDecoder* decoder = nullptr;
        FLAC__StreamMetadata_StreamInfo info {};
        bool hasInfo = false, damaged = false;

        // The last decoded frame, as float channels, and how much of it is handed out.
        juce::AudioBuffer<float> pending;
        int pendingStart = 0, pendingFrames = 0;

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const* channels, void* data)
        {
            auto& s = *static_cast<State*> (data);
            const auto frames = (int) frame->header.blocksize;
            const auto count = (int) frame->header.channels;

            // A frame of other channels or depth than the header's is damage, not a change of format.
            if (! s.hasInfo || count != (int) s.info.channels || frame->header.bits_per_sample != s.info.bits_per_sample)
            {
                s.damaged = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            s.pending.setSize (count, frames, false, false, true);
            const auto scale = 1.0 / (double) ((juce::int64) 1 << (frame->header.bits_per_sample - 1));

            for (int ch = 0; ch < count; ++ch)
            {
                auto* out = s.pending.getWritePointer (ch);

                for (int i = 0; i < frames; ++i)
                    out[i] = (float) ((double) channels[ch][i] * scale);
            }

            s.pendingStart = 0;
            s.pendingFrames = frames;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
        {
            auto& s = *static_cast<State*> (data);

            if (block->type == FLAC__METADATA_TYPE_STREAMINFO && ! s.hasInfo)
            {
                s.info = block->data.stream_info;
                s.hasInfo = true;
            }
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
        {
            static_cast<State*> (data)->damaged = true;
        }
    };

    FlacFileReader::FlacFileReader() = default;
    FlacFileReader::~FlacFileReader() = default;

    bool FlacFileReader::open (const juce::File& file, juce::String& why)
    {
        state = std::make_unique<State>();
        auto& s = *state;
        s.decoder = FLAC__stream_decoder_new();

        if (s.decoder == nullptr)
        {
            why = "out of memory";
            return false;
        }

        FLAC__stream_decoder_set_md5_checking (s.decoder, true);

        if (FLAC__stream_decoder_init_file (s.decoder, file.getFullPathName().toRawUTF8(), State::write, State::metadata,
                                            State::error, &s)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            why = "the file cannot be opened";
            return false;
        }

        if (! FLAC__stream_decoder_process_until_end_of_metadata (s.decoder) || ! s.hasInfo || s.damaged)
        {
            why = "its FLAC header cannot be read (a damaged file?)";
            return false;
        }

        numChannels = (int) s.info.channels;
        sampleRate = (double) s.info.sample_rate;
        bitsPerSample = (int) s.info.bits_per_sample;
        statedLength = (juce::int64) s.info.total_samples;

        if (numChannels > MediaLimits::maxDecodedChannels)
        {
            why = "it has " + juce::String (numChannels) + " channels, more than the " + juce::String (MediaLimits::maxDecodedChannels)
                  + " this program opens";
            return false;
        }

        return true;
    }

    bool FlacFileReader::read (juce::AudioBuffer<float>& block, int numFrames, int& framesDone, juce::String& why)
    {
        framesDone = 0;

        if (state == nullptr || state->decoder == nullptr)
        {
            why = "the file is not open";
            return false;
        }

        auto& s = *state;

        while (framesDone < numFrames)
        {
            if (s.pendingFrames == 0)
            {
                if (FLAC__stream_decoder_get_state (s.decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                    return true;

                const auto decoded = FLAC__stream_decoder_process_single (s.decoder);

                if (! decoded || s.damaged)
                {
                    why = "its audio data is damaged or ends part way through a frame";
                    return false;
                }

                continue;
            }

            const auto n = juce::jmin (numFrames - framesDone, s.pendingFrames);

            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.copyFrom (ch, framesDone, s.pending, juce::jmin (ch, numChannels - 1), s.pendingStart, n);

            s.pendingStart += n;
            s.pendingFrames -= n;
            framesDone += n;
        }

        return true;
    }

    bool FlacFileReader::checksumMatches()
    {
        if (state == nullptr || state->decoder == nullptr)
            return false;

        const auto matches = FLAC__stream_decoder_finish (state->decoder) != 0;
        return matches && ! state->damaged;
    }

    bool FlacFileReader::countFrames (juce::int64& frames, juce::String& why)
    {
        juce::AudioBuffer<float> block (juce::jmax (1, numChannels), 8192);
        frames = 0;

        for (;;)
        {
            int got = 0;

            if (! read (block, block.getNumSamples(), got, why))
                return false;

            frames += got;

            if (! isSupportedLength (frames, sampleRate))
            {
                why = unsupportedLength();
                return false;
            }

            if (got < block.getNumSamples())
                break;
        }

        if (! checksumMatches())
        {
            why = "its audio data is damaged (it does not match the checksum in its header)";
            return false;
        }

        if (frames < statedLength)
        {
            why = "its audio data ends early (" + juce::String (frames) + " of " + juce::String (statedLength)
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
