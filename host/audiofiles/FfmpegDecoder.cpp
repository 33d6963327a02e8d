#include "FfmpegDecoder.h"

#include "FfmpegSupport.h"
#include "OggEnd.h"

#include <vector>

namespace QuorlinHost
{
    struct FfmpegDecoder::State
    {
        ~State()
        {
            swr_free (&converter);
            av_frame_free (&frame);
            av_packet_free (&packet);
            avcodec_free_context (&decoder);
            avformat_close_input (&container);
        }

        AVFormatContext* container = nullptr;
        AVCodecContext* decoder = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwrContext* converter = nullptr;
        int streamIndex = -1, numChannels = 0, sampleRate = 0;
        juce::int64 statedLength = 0, delivered = 0;
        bool lengthStated = false, flushing = false, finished = false;

        // FFmpeg's MP4 demuxer skips the encoder's delay that the edit list
        // gives but decodes the last frame's padding too: the track's duration
        // says where the audio ends.
        bool endsAtStatedLength = false;

        // The decoded frame not yet handed out, as float channels.
        juce::AudioBuffer<float> pending;
        std::vector<uint8_t*> outputs;
        int pendingStart = 0, pendingFrames = 0;

        /** The next decoded frame into pending; false with why empty at the end. */
        bool decodeMore (juce::String& why)
        {
            for (;;)
            {
                const auto received = avcodec_receive_frame (decoder, frame);

                if (received == 0)
                    return convert (why);

                if (received == AVERROR_EOF)
                {
                    finished = true;
                    return false;
                }

                if (received != AVERROR (EAGAIN))
                {
                    why = "its audio data is damaged (" + ffmpegError (received) + ")";
                    return false;
                }

                if (flushing)
                {
                    finished = true;
                    return false;
                }

                const auto got = av_read_frame (container, packet);

                if (got == AVERROR_EOF)
                {
                    flushing = true;
                    avcodec_send_packet (decoder, nullptr);
                    continue;
                }

                if (got < 0)
                {
                    why = "its data ends early or is damaged (" + ffmpegError (got) + ")";
                    return false;
                }

                if (packet->stream_index == streamIndex)
                {
                    const auto sent = avcodec_send_packet (decoder, packet);
                    av_packet_unref (packet);

                    if (sent < 0 && sent != AVERROR (EAGAIN))
                    {
                        why = "its audio data is damaged (" + ffmpegError (sent) + ")";
                        return false;
                    }
                }
                else
                {
                    av_packet_unref (packet);
                }
            }
        }

        bool convert (juce::String& why)
        {
            const auto frames = frame->nb_samples;

            if (frame->sample_rate != sampleRate || frame->ch_layout.nb_channels != numChannels)
            {
                av_frame_unref (frame);
                why = "its sample rate or channel count changes part way through";
                return false;
            }

            if (converter == nullptr)
            {
                AVChannelLayout layout {};
                av_channel_layout_default (&layout, numChannels);

                if (swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLTP, sampleRate, &layout,
                                         (AVSampleFormat) frame->format, sampleRate, 0, nullptr)
                        < 0
                    || swr_init (converter) < 0)
                {
                    av_frame_unref (frame);
                    why = "its samples cannot be converted";
                    return false;
                }
            }

            if (pending.getNumSamples() < frames)
                pending.setSize (numChannels, frames);

            outputs.resize ((size_t) numChannels);

            for (int ch = 0; ch < numChannels; ++ch)
                outputs[(size_t) ch] = reinterpret_cast<uint8_t*> (pending.getWritePointer (ch));

            const auto converted = swr_convert (converter, outputs.data(), frames, (const uint8_t**) frame->extended_data, frames);
            av_frame_unref (frame);

            if (converted < 0)
            {
                why = "its samples cannot be converted";
                return false;
            }

            pendingStart = 0;
            pendingFrames = converted;
            return true;
        }
    };

    FfmpegDecoder::FfmpegDecoder() = default;
    FfmpegDecoder::~FfmpegDecoder() = default;

    bool FfmpegDecoder::open (const juce::File& file, juce::String& why)
    {
        quietFfmpegLog();
        state = std::make_unique<State>();
        auto& s = *state;
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", ffmpegInputFormats, 0);
        const auto opened = avformat_open_input (&s.container, file.getFullPathName().toRawUTF8(), nullptr, &options);
        av_dict_free (&options);

        if (opened < 0)
        {
            // Named as one of the formats read here, it is more likely damaged than something else.
            why = file.hasFileExtension ("mp3;m4a;mp4;aac;opus;ogg;oga")
                      ? "its header cannot be read (a damaged or truncated file?)"
                      : "not a WAV, AIFF, FLAC, MP3, M4A, Opus or Ogg Vorbis file in an encoding it can decode";
            state.reset();
            return false;
        }

        const auto fail = [this, &why] (const juce::String& reason) {
            why = reason;
            state.reset();
            return false;
        };

        if (avformat_find_stream_info (s.container, nullptr) < 0)
            return fail ("its streams cannot be read (a damaged file?)");

        if (av_match_name ("ogg", s.container->iformat->name) != 0 && ! oggEndsWhole (file, why))
        {
            state.reset();
            return false;
        }

        const AVCodec* codec = nullptr;
        s.streamIndex = av_find_best_stream (s.container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

        if (s.streamIndex < 0 || codec == nullptr)
            return fail ("it holds no audio this program can decode");

        const auto* stream = s.container->streams[s.streamIndex];
        s.decoder = avcodec_alloc_context3 (codec);
        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();

        if (s.decoder == nullptr || s.packet == nullptr || s.frame == nullptr
            || avcodec_parameters_to_context (s.decoder, stream->codecpar) < 0)
            return fail ("out of memory");

        s.decoder->pkt_timebase = stream->time_base;
        s.decoder->thread_count = 1;
        s.decoder->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;

        if (avcodec_open2 (s.decoder, codec, nullptr) < 0)
            return fail ("its audio cannot be decoded");

        s.numChannels = s.decoder->ch_layout.nb_channels;
        s.sampleRate = s.decoder->sample_rate;

        if (s.numChannels <= 0 || s.sampleRate <= 0 || s.sampleRate > 1000000)
            return fail ("unsupported sample rate or channel count");

        s.lengthStated = s.container->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

        if (stream->duration > 0)
            s.statedLength = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, s.sampleRate });
        else if (s.container->duration > 0)
            s.statedLength = av_rescale (s.container->duration, s.sampleRate, AV_TIME_BASE);
        else
            s.lengthStated = false;

        s.endsAtStatedLength = s.lengthStated && stream->duration > 0 && av_match_name ("mov", s.container->iformat->name) != 0;
        return true;
    }

    int FfmpegDecoder::getNumChannels() const noexcept
    {
        return state != nullptr ? state->numChannels : 0;
    }

    double FfmpegDecoder::getSampleRate() const noexcept
    {
        return state != nullptr ? (double) state->sampleRate : 0.0;
    }

    juce::int64 FfmpegDecoder::getStatedLength() const noexcept
    {
        return state != nullptr ? state->statedLength : 0;
    }

    bool FfmpegDecoder::isLengthStated() const noexcept
    {
        return state != nullptr && state->lengthStated;
    }

    bool FfmpegDecoder::read (juce::AudioBuffer<float>& block, int numFrames, int& framesDone, juce::String& why)
    {
        framesDone = 0;

        if (state == nullptr)
        {
            why = "the file is not open";
            return false;
        }

        auto& s = *state;

        while (framesDone < numFrames)
        {
            if (s.endsAtStatedLength && s.delivered >= s.statedLength)
                return true;

            if (s.pendingFrames == 0)
            {
                if (s.finished)
                    return true;

                if (! s.decodeMore (why))
                    return why.isEmpty();

                continue;
            }

            auto n = juce::jmin (numFrames - framesDone, s.pendingFrames);

            if (s.endsAtStatedLength)
                n = (int) juce::jmin ((juce::int64) n, s.statedLength - s.delivered);

            for (int ch = 0; ch < s.numChannels; ++ch)
                block.copyFrom (ch, framesDone, s.pending, ch, s.pendingStart, n);

            s.pendingStart += n;
            s.pendingFrames -= n;
            framesDone += n;
            s.delivered += n;
        }

        return true;
    }
}
