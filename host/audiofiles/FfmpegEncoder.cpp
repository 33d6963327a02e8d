#include "FfmpegEncoder.h"

#include "FfmpegSupport.h"
#include "MediaLimits.h"

extern "C"
{
#include <libavutil/audio_fifo.h>
}

namespace QuorlinHost
{
    namespace
    {
        struct Codec
        {
            const char* muxer;
            const char* encoder;
        };

        Codec codecFor (OutputFormat format)
        {
            switch (format)
            {
                case OutputFormat::opus: return { "opus", "libopus" };
                case OutputFormat::m4a: return { "ipod", "aac" };
                case OutputFormat::mp3:
                case OutputFormat::wav:
                case OutputFormat::flac:
                case OutputFormat::aiff: break;
            }

            return { "mp3", "libmp3lame" };
        }

        /** The input's rate where the encoder takes it, else 48 kHz, else its highest. */
        int encoderRate (const AVCodec& codec, int inputRate)
        {
            if (codec.supported_samplerates == nullptr)
                return inputRate;

            int highest = 0;
            bool has48k = false;

            for (auto* rate = codec.supported_samplerates; *rate != 0; ++rate)
            {
                if (*rate == inputRate)
                    return inputRate;

                has48k = has48k || *rate == 48000;
                highest = juce::jmax (highest, *rate);
            }

            return has48k ? 48000 : highest;
        }

        AVSampleFormat encoderSampleFormat (const AVCodec& codec)
        {
            for (const auto wanted : { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16P,
                                       AV_SAMPLE_FMT_S16 })
                for (auto* format = codec.sample_fmts; format != nullptr && *format != AV_SAMPLE_FMT_NONE; ++format)
                    if (*format == wanted)
                        return wanted;

            return codec.sample_fmts != nullptr ? codec.sample_fmts[0] : AV_SAMPLE_FMT_NONE;
        }

        void writeBigEndian (juce::MemoryOutputStream& out, uint32_t value)
        {
            out.writeIntBigEndian ((int) value);
        }

        /** A FLAC picture block, as Ogg's Vorbis comments carry a cover:
            base64 in a METADATA_BLOCK_PICTURE comment. */
        juce::String pictureComment (const MediaTags& tags)
        {
            juce::MemoryOutputStream block;
            writeBigEndian (block, 3); // front cover
            writeBigEndian (block, (uint32_t) tags.coverMimeType.getNumBytesAsUTF8());
            block.write (tags.coverMimeType.toRawUTF8(), tags.coverMimeType.getNumBytesAsUTF8());
            writeBigEndian (block, 0); // no description

            writeBigEndian (block, (uint32_t) tags.coverWidth);
            writeBigEndian (block, (uint32_t) tags.coverHeight);
            writeBigEndian (block, 24); // bits per pixel
            writeBigEndian (block, 0); // not an indexed picture

            writeBigEndian (block, (uint32_t) tags.cover.getSize());
            block.write (tags.cover.getData(), tags.cover.getSize());
            return juce::Base64::toBase64 (block.getData(), block.getDataSize());
        }
    }

    struct FfmpegEncoder::State
    {
        ~State()
        {
            av_audio_fifo_free (fifo);
            if (converted != nullptr)
                av_freep (&converted[0]);
            av_freep (&converted);
            swr_free (&converter);
            av_frame_free (&frame);
            av_packet_free (&packet);
            avcodec_free_context (&encoder);

            if (container != nullptr)
            {
                avio_closep (&container->pb);
                avformat_free_context (container);
            }
        }

        AVFormatContext* container = nullptr;
        AVStream* stream = nullptr;
        AVCodecContext* encoder = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwrContext* converter = nullptr;
        AVAudioFifo* fifo = nullptr;
        uint8_t** converted = nullptr;
        int convertedCapacity = 0, frameSize = 0, inputRate = 0, numChannels = 0;
        juce::int64 nextPts = 0, inputFrames = 0, queuedFrames = 0, audioBytes = 0;

        /** The container, the encoder opened for the settings, and the audio stream. */
        bool createEncoder (const AVCodec& codec, const AVOutputFormat& muxer, const juce::String& path, const EncoderSettings& settings,
                            juce::String& why)
        {
            if (avformat_alloc_output_context2 (&container, &muxer, nullptr, path.toRawUTF8()) < 0)
                return failWith ("out of memory", why);

            container->flags |= AVFMT_FLAG_BITEXACT;
            encoder = avcodec_alloc_context3 (&codec);
            packet = av_packet_alloc();
            frame = av_frame_alloc();

            if (encoder == nullptr || packet == nullptr || frame == nullptr)
                return failWith ("out of memory", why);

            inputRate = juce::roundToInt (settings.sampleRate);
            numChannels = settings.numChannels;
            auto& context = *encoder;
            context.sample_rate = encoderRate (codec, inputRate);
            context.sample_fmt = encoderSampleFormat (codec);
            av_channel_layout_default (&context.ch_layout, settings.numChannels);
            context.bit_rate = (int64_t) settings.bitrateKbps * 1000;

            if (settings.vbrQuality >= 0 && settings.format == OutputFormat::mp3)
            {
                context.bit_rate = 0;
                context.flags |= AV_CODEC_FLAG_QSCALE;
                context.global_quality = FF_QP2LAMBDA * settings.vbrQuality;
            }
            context.time_base = { 1, context.sample_rate };
            context.thread_count = 1;
            context.flags |= AV_CODEC_FLAG_BITEXACT;

            if ((muxer.flags & AVFMT_GLOBALHEADER) != 0)
                context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

            if (const auto opened = avcodec_open2 (encoder, &codec, nullptr); opened < 0)
                return failWith ("the " + juce::String (codec.name) + " encoder refused these settings (" + ffmpegError (opened) + ")", why);

            frameSize = context.frame_size > 0 ? context.frame_size : 1024;
            stream = avformat_new_stream (container, nullptr);

            if (stream == nullptr || avcodec_parameters_from_context (stream->codecpar, encoder) < 0)
                return failWith ("out of memory", why);

            stream->time_base = context.time_base;
            return true;
        }

        /** The chapters, in milliseconds, as the muxers write them: ID3v2 CHAP
            frames, MP4 chapter lists, Vorbis comments. */
        bool addChapters (const std::vector<MediaChapter>& chapters)
        {
            for (const auto& chapter : chapters)
            {
                auto* added = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));
                auto** grown = static_cast<AVChapter**> (av_realloc_array (container->chapters, container->nb_chapters + 1, sizeof (AVChapter*)));

                if (added == nullptr || grown == nullptr)
                {
                    av_free (added);
                    return false;
                }

                container->chapters = grown;
                container->chapters[container->nb_chapters] = added;
                added->id = (int64_t) ++container->nb_chapters;
                added->time_base = { 1, 1000 };
                added->start = (int64_t) std::llround (chapter.startSeconds * 1000.0);
                added->end = (int64_t) std::llround (chapter.endSeconds * 1000.0);
                av_dict_set (&added->metadata, "title", chapter.title.toRawUTF8(), 0);
            }

            return true;
        }

        /** The chapters as Vorbis comments (CHAPTER001=00:01:02.500 and
            CHAPTER001NAME), written here: FFmpeg 5.1's Ogg muxer rounds the
            seconds of the ones it writes (5.5 s becomes 00:00:06.500). */
        void addChapterComments (const std::vector<MediaChapter>& chapters)
        {
            for (size_t i = 0; i < chapters.size(); ++i)
            {
                const auto milliseconds = (int64_t) std::llround (chapters[i].startSeconds * 1000.0);
                const auto key = "CHAPTER" + juce::String ((int) i).paddedLeft ('0', 3);
                const auto time = juce::String::formatted ("%02d:%02d:%02d.%03d", (int) (milliseconds / 3600000),
                                                           (int) (milliseconds / 60000 % 60), (int) (milliseconds / 1000 % 60),
                                                           (int) (milliseconds % 1000));
                av_dict_set (&stream->metadata, key.toRawUTF8(), time.toRawUTF8(), 0);
                av_dict_set (&stream->metadata, (key + "NAME").toRawUTF8(), chapters[i].title.toRawUTF8(), 0);
            }
        }

        /** The tags kept, and a stream for the cover picture where the format carries one so. */
        bool addTags (const EncoderSettings& settings, AVStream*& coverStream, juce::String& why)
        {
            const auto& tags = settings.tags;

            for (const auto& key : MediaTags::keptKeys())
                if (tags.text.containsKey (key))
                {
                    // Ogg's muxer writes the stream's Vorbis comments; the others the file's tags.
                    auto** dictionary = settings.format == OutputFormat::opus ? &stream->metadata : &container->metadata;
                    av_dict_set (dictionary, key.toRawUTF8(), tags.text[key].toRawUTF8(), 0);
                }

            if (settings.format == OutputFormat::opus)
                addChapterComments (tags.chapters);
            else if (! addChapters (tags.chapters))
                return failWith ("out of memory", why);

            if (tags.cover.isEmpty())
                return true;

            if (settings.format == OutputFormat::opus)
            {
                av_dict_set (&stream->metadata, "METADATA_BLOCK_PICTURE", pictureComment (tags).toRawUTF8(), 0);
                return true;
            }

            coverStream = avformat_new_stream (container, nullptr);

            if (coverStream == nullptr)
                return failWith ("out of memory", why);

            coverStream->disposition = AV_DISPOSITION_ATTACHED_PIC;
            av_dict_set (&coverStream->metadata, "comment", "Cover (front)", 0); // the picture's type in ID3v2
            coverStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            coverStream->codecpar->codec_id = tags.coverMimeType == "image/png" ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
            coverStream->codecpar->width = tags.coverWidth;
            coverStream->codecpar->height = tags.coverHeight;
            coverStream->time_base = { 1, 90000 };
            return true;
        }

        /** The conversion from the render's float channels to the encoder's samples, and the queue of its frames. */
        bool createConverter (int inputChannels, juce::String& why)
        {
            AVChannelLayout inputLayout {};
            av_channel_layout_default (&inputLayout, inputChannels);

            if (swr_alloc_set_opts2 (&converter, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &inputLayout,
                                     AV_SAMPLE_FMT_FLTP, inputRate, 0, nullptr)
                    < 0
                || swr_init (converter) < 0)
                return failWith ("the samples cannot be converted", why);

            fifo = av_audio_fifo_alloc (encoder->sample_fmt, encoder->ch_layout.nb_channels, frameSize * 4);

            if (fifo == nullptr)
                return failWith ("out of memory", why);

            return true;
        }

        /** Opens the file and writes the header, and the cover picture after it. */
        bool start (const juce::String& path, const char* muxerName, const MediaTags& tags, AVStream* coverStream, juce::String& why)
        {
            if (const auto opened = avio_open (&container->pb, path.toRawUTF8(), AVIO_FLAG_WRITE); opened < 0)
                return failWith ("the file cannot be opened (" + ffmpegError (opened) + ")", why);

            if (const auto started = avformat_write_header (container, nullptr); started < 0 || container->pb->error < 0)
                return failWith ("the " + juce::String (muxerName) + " muxer refused these settings (" + ffmpegError (started) + ")", why);

            if (coverStream == nullptr)
                return true;

            if (av_new_packet (packet, (int) tags.cover.getSize()) < 0)
                return failWith ("out of memory", why);

            std::memcpy (packet->data, tags.cover.getData(), tags.cover.getSize());
            packet->stream_index = coverStream->index;
            packet->flags |= AV_PKT_FLAG_KEY;

            if (const auto written = av_write_frame (container, packet); written < 0)
                return failWith ("the cover cannot be written (" + ffmpegError (written) + ")", why);

            av_packet_unref (packet);
            return true;
        }

        static bool failWith (const juce::String& reason, juce::String& why)
        {
            why = reason;
            return false;
        }

        bool drain (juce::String& why)
        {
            for (;;)
            {
                const auto got = avcodec_receive_packet (encoder, packet);

                if (got == AVERROR (EAGAIN) || got == AVERROR_EOF)
                    return true;

                if (got < 0)
                {
                    why = "encoding failed (" + ffmpegError (got) + ")";
                    return false;
                }

                audioBytes += packet->size;
                av_packet_rescale_ts (packet, encoder->time_base, stream->time_base);
                packet->stream_index = stream->index;
                const auto written = av_interleaved_write_frame (container, packet);

                if (written < 0)
                {
                    why = "writing failed: " + ffmpegError (container->pb != nullptr && container->pb->error < 0 ? container->pb->error : written);
                    return false;
                }
            }
        }

        bool encodeFrames (bool all, juce::String& why)
        {
            while (av_audio_fifo_size (fifo) >= frameSize || (all && av_audio_fifo_size (fifo) > 0))
            {
                const auto n = juce::jmin (frameSize, av_audio_fifo_size (fifo));
                av_frame_unref (frame);
                frame->nb_samples = n;
                frame->format = encoder->sample_fmt;
                frame->sample_rate = encoder->sample_rate;

                if (av_channel_layout_copy (&frame->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer (frame, 0) < 0
                    || av_audio_fifo_read (fifo, (void**) frame->data, n) != n)
                {
                    why = "out of memory";
                    return false;
                }

                frame->pts = nextPts;
                nextPts += n;

                if (const auto sent = avcodec_send_frame (encoder, frame); sent < 0)
                {
                    why = "encoding failed (" + ffmpegError (sent) + ")";
                    return false;
                }

                if (! drain (why))
                    return false;
            }

            return true;
        }

        /** Converts (and for Opus resamples) the frames into the queue; none flushes the resampler. */
        bool queue (const float* const* channels, int numFrames, juce::String& why)
        {
            const auto room = swr_get_out_samples (converter, numFrames);

            if (room <= 0)
                return true;

            if (room > convertedCapacity)
            {
                if (converted != nullptr)
                    av_freep (&converted[0]);
                av_freep (&converted);

                if (av_samples_alloc_array_and_samples (&converted, nullptr, encoder->ch_layout.nb_channels, room,
                                                        encoder->sample_fmt, 0)
                    < 0)
                {
                    why = "out of memory";
                    return false;
                }

                convertedCapacity = room;
            }

            const auto done = swr_convert (converter, converted, convertedCapacity, (const uint8_t**) channels, numFrames);

            if (done < 0 || (done > 0 && av_audio_fifo_write (fifo, (void**) converted, done) != done))
            {
                why = "the samples cannot be converted";
                return false;
            }

            queuedFrames += done;
            return true;
        }

        /** Once the resampler is flushed: silence up to the input's length at
            the encoder's rate. A resampler keeps back what its filter has not
            reached, so a recording of a few frames would otherwise give the
            encoder none at all, and a file of no audio that nothing can read. */
        bool padToInputLength (juce::String& why)
        {
            const auto expected = (inputFrames * encoder->sample_rate + inputRate - 1) / juce::jmax (1, inputRate);
            const auto missing = (int) juce::jlimit ((juce::int64) 0, (juce::int64) frameSize, expected - queuedFrames);

            if (missing == 0)
                return true;

            uint8_t** silence = nullptr;

            if (av_samples_alloc_array_and_samples (&silence, nullptr, encoder->ch_layout.nb_channels, missing, encoder->sample_fmt, 0) < 0)
            {
                why = "out of memory";
                return false;
            }

            av_samples_set_silence (silence, 0, missing, encoder->ch_layout.nb_channels, encoder->sample_fmt);
            const auto written = av_audio_fifo_write (fifo, (void**) silence, missing);
            av_freep (&silence[0]);
            av_freep (&silence);

            if (written != missing)
            {
                why = "out of memory";
                return false;
            }

            queuedFrames += missing;
            return true;
        }
    };

    FfmpegEncoder::FfmpegEncoder() = default;
    FfmpegEncoder::~FfmpegEncoder() = default;

    bool FfmpegEncoder::open (const juce::File& file, const EncoderSettings& settings, juce::String& why)
    {
        setUpFfmpeg();
        state = std::make_unique<State>();
        const auto codecs = codecFor (settings.format);
        const auto* codec = avcodec_find_encoder_by_name (codecs.encoder);
        const auto* muxer = av_guess_format (codecs.muxer, nullptr, nullptr);
        const auto path = file.getFullPathName();
        AVStream* coverStream = nullptr;

        juce::String tagProblem;

        if (! isSupportedSampleRate (settings.sampleRate))
            why = "a sample rate of " + juce::String (settings.sampleRate) + " Hz cannot be encoded";
        else if (! tagsWithinLimits (settings.tags, tagProblem))
            why = tagProblem;
        else if (codec == nullptr || muxer == nullptr)
            why = "this FFmpeg has no " + juce::String (codecs.encoder) + " encoder";
        else if (state->createEncoder (*codec, *muxer, path, settings, why) && state->addTags (settings, coverStream, why)
                 && state->createConverter (settings.numChannels, why) && state->start (path, codecs.muxer, settings.tags, coverStream, why))
            return true;

        state.reset();
        return false;
    }

    bool FfmpegEncoder::write (const juce::AudioBuffer<float>& block, int start, int numFrames, juce::String& why)
    {
        if (state == nullptr)
        {
            why = "the file is not open";
            return false;
        }

        jassert (state->numChannels <= block.getNumChannels() && state->numChannels <= 2);
        const float* channels[2] {};

        for (int ch = 0; ch < juce::jmin (2, state->numChannels); ++ch)
            channels[ch] = block.getReadPointer (ch, start);

        state->inputFrames += numFrames;
        return state->queue (channels, numFrames, why) && state->encodeFrames (false, why);
    }

    bool FfmpegEncoder::finish (juce::String& why)
    {
        if (state == nullptr)
        {
            why = "the file is not open";
            return false;
        }

        auto& s = *state;

        if (! s.queue (nullptr, 0, why) || ! s.padToInputLength (why) || ! s.encodeFrames (true, why))
            return false;

        avcodec_send_frame (s.encoder, nullptr);

        if (! s.drain (why))
            return false;

        const auto ended = av_write_trailer (s.container);
        avio_flush (s.container->pb);
        const auto streamError = s.container->pb->error;
        const auto closed = avio_closep (&s.container->pb);

        if (ended < 0 || streamError < 0 || closed < 0)
        {
            why = "writing failed: " + ffmpegError (streamError < 0 ? streamError : ended < 0 ? ended
                                                                                              : closed);
            return false;
        }

        // What the encoder gave on average, which at some rates is less than was asked.
        averageKbps = s.inputFrames > 0 ? (double) s.audioBytes * 8.0 * s.inputRate / ((double) s.inputFrames * 1000.0) : 0.0;
        state.reset();
        return true;
    }
}
