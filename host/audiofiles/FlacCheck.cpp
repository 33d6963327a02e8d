/*
 * Decodes a FLAC file through libFLAC and drops the samples, while two callbacks tally frames and
 * errors in a Decoding passed as client data. The verdict joins that tally with the decoder's own
 * results.
 */
#include "FlacCheck.h"

#include <FLAC/stream_decoder.h>

namespace QuorlinHost
{
    namespace
    {
        struct Decoding
        {
            juce::int64 frames = 0;
            bool damaged = false;
        };

        FLAC__StreamDecoderWriteStatus countFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                    const FLAC__int32* const*, void* data)
        {
            // The block size counts samples per channel, so a stereo block of 4096 adds 4096.
            static_cast<Decoding*> (data)->frames += (juce::int64) frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
        {
            // libFLAC looks for the next frame after such an error and carries on, so the flag has
            // to outlast the callback.
            static_cast<Decoding*> (data)->damaged = true;
        }

        struct DecoderDeleter
        {
            void operator() (FLAC__StreamDecoder* decoder) const noexcept { FLAC__stream_decoder_delete (decoder); }
        };
    }

    bool flacDecodesWhole (const juce::File& file, juce::int64 expectedFrames, juce::String& why)
    {
        const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
        Decoding decoding;

        if (decoder == nullptr)
        {
            why = "no FLAC decoder";
            return false;
        }

        // Off by default, and accepted only before the decoder is initialised.
        FLAC__stream_decoder_set_md5_checking (decoder.get(), true);

        if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), countFrames, nullptr,
                                            noteError, &decoding)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        {
            why = "the file cannot be opened";
            return false;
        }

        const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        // Finishing is what compares the checksums, so its result is needed even after a complete
        // decode.
        const auto checksumMatches = FLAC__stream_decoder_finish (decoder.get());

        if (! decoded || decoding.damaged || ! checksumMatches)
        {
            why = "its audio data is damaged";
            return false;
        }

        // Without a stored checksum, a cut between two frames shows only in this count.
        if (decoding.frames < expectedFrames)
        {
            why = "its audio data ends early";
            return false;
        }

        return true;
    }
}
