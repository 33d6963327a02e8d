#include "FfmpegDecoder.h"

#include "FfmpegSupport.h"
#include "MediaContainer.h"
#include "MediaLimits.h"
#include "OggEnd.h"
#include "OggLinks.h"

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
        }

        MediaContainer media;
        AVFormatContext* container = nullptr; // media's
        AVCodecContext* decoder = nullptr;
        AVPacket* packet = nullptr;
        AVFrame* frame = nullptr;
        SwrContext* converter = nullptr;
        int streamIndex = -1, numChannels = 0, sampleRate = 0;

        // A chained Ogg file is read link by link, each as a file of its own.
        juce::File file;
        std::vector<OggLink> links;
        size_t link = 0;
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

        /** The link's streams and a decoder for its audio, which must be of
            the channels and rate of the first. */
        bool openLink (size_t index, juce::String& why)
        {
            const auto& chained = links[index];
            avcodec_free_context (&decoder);
            swr_free (&converter);
            container = nullptr;
            flushing = false;

            if (! media.openRange (file, chained.start, chained.end, "ogg", why))
            {
                if (why.isEmpty())
                    why = "its chained Ogg stream at byte " + juce::String (chained.start) + " cannot be read (a damaged file?)";

                return false;
            }

            const auto channels = numChannels, rate = sampleRate;

            if (! openStream (why))
                return false;

            if (index > 0 && (numChannels != channels || sampleRate != rate))
            {
                why = "its sample rate or channel count changes part way through";
                return false;
            }

            link = index;
            return true;
        }

        /** The audio of the open container, ready to decode from its start. */
        bool openStream (juce::String& why)
        {
            container = media.context;
            const auto* codec = findAudioStream (why);

            if (codec == nullptr)
                return false;

            const auto* stream = container->streams[streamIndex];

            if (! makeDecoder (codec, *stream, why) || ! startDecoder (codec, *stream, why))
                return false;

            readStatedLength (*stream);
            return true;
        }

        /** The codec of the container's best audio stream, the only one read on. */
        const AVCodec* findAudioStream (juce::String& why)
        {
            if (! media.findStreamInfo())
            {
                why = "its streams cannot be read (a damaged file?)";
                return nullptr;
            }

            const AVCodec* codec = nullptr;
            streamIndex = av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

            if (streamIndex < 0 || codec == nullptr)
            {
                why = "it holds no audio this program can decode";
                return nullptr;
            }

            // Only the audio is read on: the demuxer skips a cover's packets and any other stream's.
            for (unsigned int i = 0; i < container->nb_streams; ++i)
                if ((int) i != streamIndex)
                    container->streams[i]->discard = AVDISCARD_ALL;

            return codec;
        }

        /** A decoder set up from the stream's parameters, not yet opened. */
        bool makeDecoder (const AVCodec* codec, const AVStream& stream, juce::String& why)
        {
            decoder = avcodec_alloc_context3 (codec);

            if (packet == nullptr)
                packet = av_packet_alloc();

            if (frame == nullptr)
                frame = av_frame_alloc();

            if (decoder == nullptr || packet == nullptr || frame == nullptr
                || avcodec_parameters_to_context (decoder, stream.codecpar) < 0)
            {
                why = "out of memory";
                return false;
            }

            // Checked before the decoder is opened: it sizes its buffers by them.
            const auto declaredChannels = decoder->ch_layout.nb_channels;

            if (declaredChannels > MediaLimits::maxDecodedChannels)
            {
                why = "it has " + juce::String (declaredChannels) + " channels, more than the "
                      + juce::String (MediaLimits::maxDecodedChannels) + " this program opens";
                return false;
            }

            return true;
        }

        /** Opens the decoder and takes the channels and rate it decodes at. */
        bool startDecoder (const AVCodec* codec, const AVStream& stream, juce::String& why)
        {
            decoder->pkt_timebase = stream.time_base;
            decoder->thread_count = 1;
            decoder->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;

            if (avcodec_open2 (decoder, codec, nullptr) < 0)
            {
                why = "its audio cannot be decoded";
                return false;
            }

            numChannels = decoder->ch_layout.nb_channels;
            sampleRate = decoder->sample_rate;

            if (numChannels <= 0 || numChannels > MediaLimits::maxDecodedChannels)
            {
                why = "unsupported channel count " + juce::String (numChannels);
                return false;
            }

            if (! isSupportedSampleRate ((double) sampleRate))
            {
                why = unsupportedRate ((double) sampleRate);
                return false;
            }

            return true;
        }

        /** The length the stream or container states, where either does. */
        void readStatedLength (const AVStream& stream)
        {
            lengthStated = container->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;

            if (stream.duration > 0)
                statedLength = av_rescale_q (stream.duration, stream.time_base, AVRational { 1, sampleRate });
            else if (container->duration > 0)
                statedLength = av_rescale (container->duration, sampleRate, AV_TIME_BASE);
            else
                lengthStated = false;

            endsAtStatedLength = lengthStated && stream.duration > 0 && av_match_name ("mov", container->iformat->name) != 0;
        }

        /** The next decoded frame into pending; false with why empty at the end. */
        bool decodeMore (juce::String& why)
        {
            for (;;)
            {
                const auto received = avcodec_receive_frame (decoder, frame);

                if (received == 0)
                    return convert (why);

                if (received != AVERROR_EOF && received != AVERROR (EAGAIN))
                {
                    why = "its audio data is damaged (" + ffmpegError (received) + ")";
                    return false;
                }

                if (received == AVERROR_EOF || flushing)
                {
                    if (! openNextLink (why))
                        return false;

                    continue;
                }

                if (! feedDecoder (why))
                    return false;
            }
        }

        /** At the end of a link's audio: the next link opened, or false (with
            why empty at the end of the last). */
        bool openNextLink (juce::String& why)
        {
            if (link + 1 < links.size())
                return openLink (link + 1, why);

            finished = true;
            return false;
        }

        /** Hands the decoder the next packet of the audio, or starts flushing
            it at the container's end. */
        bool feedDecoder (juce::String& why)
        {
            const auto got = av_read_frame (container, packet);

            if (got == AVERROR_EOF)
            {
                flushing = true;
                avcodec_send_packet (decoder, nullptr);
                return true;
            }

            if (got < 0)
            {
                why = "its data ends early or is damaged (" + ffmpegError (got) + ")";
                return false;
            }

            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet);
                return true;
            }

            const auto sent = avcodec_send_packet (decoder, packet);
            av_packet_unref (packet);

            if (sent < 0 && sent != AVERROR (EAGAIN))
            {
                why = "its audio data is damaged (" + ffmpegError (sent) + ")";
                return false;
            }

            return true;
        }

        /** Opens every link of a chain once to sum the lengths they state,
            then the first again to decode from. */
        bool openChain (juce::String& why)
        {
            juce::int64 length = 0;
            auto stated = true;

            for (size_t i = 0; i < links.size(); ++i)
            {
                if (! openLink (i, why))
                    return false;

                length += statedLength;
                stated = stated && lengthStated;
            }

            if (! openLink (0, why))
                return false;

            statedLength = length;
            lengthStated = stated;
            return true;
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

    bool FfmpegDecoder::open (const juce::File& file, juce::String& why, const juce::File& named)
    {
        state = std::make_unique<State>();
        auto& s = *state;
        s.file = file;

        const auto& name = named == juce::File() ? file : named;

        if (! s.media.open (file, ffmpegInputFormats, why, name))
        {
            // Named as one of the formats read here, it is more likely damaged than something else.
            if (why.isEmpty())
                why = name.hasFileExtension ("mp3;m4a;mp4;aac;opus;ogg;oga")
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

        if (av_match_name ("ogg", s.media.context->iformat->name) != 0)
        {
            if (! oggEndsWhole (file, why))
            {
                state.reset();
                return false;
            }

            s.links = s.media.oggLinks;

            if (s.links.size() <= 1)
                s.links.clear();
        }

        if (s.links.empty())
            return s.openStream (why) || fail (why);

        return s.openChain (why) || fail (why);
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
