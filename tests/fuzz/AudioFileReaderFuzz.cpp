// Arbitrary bytes as an input file of any format the command-line host reads,
// read as a render reads one (AudioFileReader: opened, checked whole, read to
// its end), and decoded again by FFmpeg's own libraries with their defaults,
// through the demuxer of the same kind. Where both read the bytes, they must
// agree on the channels, the rate, the length (exactly for WAV, AIFF and FLAC,
// within a codec frame's padding for the lossy formats) and the level; where
// the host refuses the bytes, it says why.

#include "FuzzSupport.h"

#include "audiofiles/AudioFileReader.h"
#include "audiofiles/ChunkLayout.h"
#include "audiofiles/FfmpegSupport.h"
#include "audiofiles/MediaLimits.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
    using FuzzSupport::expect;
    using FuzzSupport::maxFramesDecoded; // a decoding that reaches it is not compared

    // The lossy decoders' frames: the host trims a codec frame's padding at
    // the end as the container says, where a plain decoding keeps it.
    constexpr juce::int64 lossyLengthTolerance = 4096;

    struct Decoding
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        juce::int64 frames = 0;

        // The energy of the samples that are numbers, summed frame by frame
        // from the start: energyUpTo[n] is that of the first n frames.
        std::vector<double> energyUpTo { 0.0 };

        /** Interleaved, or one channel's run of a planar block added to the frames after the block's first. */
        void add (const float* samples, int count, int stride, int firstFrame)
        {
            const auto needed = (size_t) (firstFrame + count + 1);

            if (energyUpTo.size() < needed)
                energyUpTo.resize (needed, 0.0);

            for (int i = 0; i < count; ++i)
            {
                const auto x = samples[(size_t) i * (size_t) stride];

                if (std::isfinite (x))
                    energyUpTo[(size_t) (firstFrame + i + 1)] += (double) x * (double) x;
            }
        }

        /** Once every channel of frames [from, to) is added: the sums made cumulative. */
        void accumulate (juce::int64 from, juce::int64 to)
        {
            for (auto i = from; i < to; ++i)
                energyUpTo[(size_t) i + 1] += energyUpTo[(size_t) i];
        }

        /** The energy of the first frames, in dB. */
        double energyDb (juce::int64 count) const { return 10.0 * std::log10 (energyUpTo[(size_t) count] + 1.0e-20); }
    };

    /** The host's reading; false where it refuses the bytes. */
    bool readByHost (const juce::File& file, Decoding& result, bool& lossy)
    {
        QuorlinHost::AudioFileReader reader;
        juce::String error;

        if (! reader.open (file, error) || ! reader.checkWholeData (error))
        {
            expect (error.isNotEmpty(), "a refusal without a reason");
            return false;
        }

        expect (reader.getNumChannels() >= 1, "an input of no channels");
        expect (QuorlinHost::isSupportedSampleRate (reader.getSampleRate()), "a sample rate outside the range");
        lossy = reader.isDecodedByFfmpeg();
        result.numChannels = reader.getNumChannels();
        result.sampleRate = reader.getSampleRate();

        if (result.numChannels > 8 || reader.getLength() > maxFramesDecoded)
            return false;

        juce::AudioBuffer<float> block (result.numChannels, 4096);

        for (juce::int64 pos = 0; pos < reader.getLength(); pos += block.getNumSamples())
        {
            const auto n = (int) juce::jmin ((juce::int64) block.getNumSamples(), reader.getLength() - pos);

            if (! reader.read (block, n, error))
            {
                expect (error.isNotEmpty(), "a failed read without a reason");
                return false;
            }

            for (int ch = 0; ch < result.numChannels; ++ch)
                result.add (block.getReadPointer (ch), n, 1, (int) pos);

            result.accumulate (pos, pos + n);
        }

        result.frames = reader.getLength();
        return true;
    }

    /** Whether FFmpeg is no judge of the bytes: a WAV whose samples' valid
        bits fit in fewer bytes than their container (16 in 24, say), which
        FFmpeg reads as samples of the smaller size, one after another, where
        the format keeps each in its container, as the host reads them. */
    bool validBitsInAWiderContainer (const juce::File& file)
    {
        const auto layout = QuorlinHost::readChunkLayout (file);
        return layout.isWav() && layout.coding == QuorlinHost::ChunkLayout::Coding::integer
               && (layout.bitsPerSample + 7) / 8 < layout.bytesPerSample;
    }

    /** The demuxers FFmpeg is given for bytes the host reads as it does. */
    const char* demuxersLike (const juce::File& file, bool lossy)
    {
        if (lossy)
            return QuorlinHost::ffmpegInputFormats;

        juce::FileInputStream in (file);
        char start[4] {};
        in.read (start, 4);
        return std::memcmp (start, "RIFF", 4) == 0 || std::memcmp (start, "RF64", 4) == 0 || std::memcmp (start, "BW64", 4) == 0 ? "wav"
               : std::memcmp (start, "FORM", 4) == 0                                                                             ? "aiff"
                                                                                                                                 : "flac";
    }

    /** FFmpeg's own decoding, with its defaults, of the best audio stream; false where it has none. */
    bool decodeByFfmpeg (const juce::File& file, const char* demuxers, Decoding& result)
    {
        AVFormatContext* container = nullptr;
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", demuxers, 0);
        const auto opened = avformat_open_input (&container, file.getFullPathName().toRawUTF8(), nullptr, &options);
        av_dict_free (&options);

        if (opened < 0)
            return false;

        const AVCodec* codec = nullptr;
        const auto index = avformat_find_stream_info (container, nullptr) >= 0
                               ? av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                               : -1;
        auto* decoder = index >= 0 && codec != nullptr ? avcodec_alloc_context3 (codec) : nullptr;
        auto* packet = av_packet_alloc();
        auto* frame = av_frame_alloc();
        SwrContext* converter = nullptr;
        std::vector<float> converted;
        auto ok = decoder != nullptr && packet != nullptr && frame != nullptr
                  && avcodec_parameters_to_context (decoder, container->streams[index]->codecpar) >= 0
                  && (decoder->pkt_timebase = container->streams[index]->time_base, avcodec_open2 (decoder, codec, nullptr) >= 0);

        const auto takeFrames = [&] {
            while (avcodec_receive_frame (decoder, frame) == 0)
            {
                const auto channels = frame->ch_layout.nb_channels;

                if (converter == nullptr)
                {
                    result.numChannels = channels;
                    result.sampleRate = frame->sample_rate;
                    AVChannelLayout layout {};
                    av_channel_layout_default (&layout, channels);

                    if (swr_alloc_set_opts2 (&converter, &layout, AV_SAMPLE_FMT_FLT, frame->sample_rate, &layout,
                                             (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr)
                            < 0
                        || swr_init (converter) < 0)
                        return false;
                }

                if (channels != result.numChannels || frame->sample_rate != (int) result.sampleRate)
                    return false;

                converted.resize ((size_t) frame->nb_samples * (size_t) channels);
                auto* out = reinterpret_cast<uint8_t*> (converted.data());
                const auto done = swr_convert (converter, &out, frame->nb_samples, (const uint8_t**) frame->extended_data, frame->nb_samples);
                av_frame_unref (frame);

                if (done < 0)
                    return false;

                for (int ch = 0; ch < channels; ++ch)
                    result.add (converted.data() + ch, done, channels, (int) result.frames);

                result.accumulate (result.frames, result.frames + done);
                result.frames += done;

                if (result.frames > maxFramesDecoded)
                    return false;
            }

            return true;
        };

        while (ok && av_read_frame (container, packet) >= 0)
        {
            if (packet->stream_index == index)
                avcodec_send_packet (decoder, packet);

            av_packet_unref (packet);
            ok = takeFrames();
        }

        if (ok)
        {
            avcodec_send_packet (decoder, nullptr);
            ok = takeFrames();
        }

        swr_free (&converter);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&decoder);
        avformat_close_input (&container);
        return ok && result.frames > 0;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const FuzzSupport::InputFile input { "quorlin-fuzz-reader-" };
    QuorlinHost::setUpFfmpeg();

    if (! input.file.replaceWithData (data, size))
        return 0;

    Decoding host, ffmpeg;
    auto lossy = false;

    if (! readByHost (input.file, host, lossy) || (! lossy && validBitsInAWiderContainer (input.file))
        || ! decodeByFfmpeg (input.file, demuxersLike (input.file, lossy), ffmpeg))
        return 0;

    // The level where there is one to compare, as the energy of the frames
    // both have: a lossy decoding runs on over the padding the host trims.
    const auto common = juce::jmin (host.frames, ffmpeg.frames);

    // What each read, printed before a failed check names it.
    std::fprintf (stderr, "host: %d channels, %.0f Hz, %lld frames; FFmpeg: %d channels, %.0f Hz, %lld frames; over %lld frames %.3f and %.3f dB\n",
                  host.numChannels, host.sampleRate, (long long) host.frames, ffmpeg.numChannels, ffmpeg.sampleRate, (long long) ffmpeg.frames,
                  (long long) common, host.energyDb (common), ffmpeg.energyDb (common));

    expect (host.numChannels == ffmpeg.numChannels, "another channel count than FFmpeg's");
    expect (host.sampleRate == ffmpeg.sampleRate, "another sample rate than FFmpeg's");
    expect (lossy ? std::abs (host.frames - ffmpeg.frames) <= lossyLengthTolerance : host.frames == ffmpeg.frames,
            "another length than FFmpeg's");

    if (host.energyDb (common) > -80.0 || ffmpeg.energyDb (common) > -80.0)
        expect (std::abs (host.energyDb (common) - ffmpeg.energyDb (common)) <= (lossy ? 0.1 : 0.01), "another level than FFmpeg's");

    return 0;
}
