#include "MediaContainer.h"

#include "MediaLimits.h"

namespace QuorlinHost
{
    namespace
    {
        uint32_t bigEndian32 (const uint8_t* b)
        {
            return ((uint32_t) b[0] << 24) | ((uint32_t) b[1] << 16) | ((uint32_t) b[2] << 8) | (uint32_t) b[3];
        }

        uint32_t syncSafe32 (const uint8_t* b)
        {
            return ((uint32_t) (b[0] & 0x7f) << 21) | ((uint32_t) (b[1] & 0x7f) << 14) | ((uint32_t) (b[2] & 0x7f) << 7)
                   | (uint32_t) (b[3] & 0x7f);
        }

        bool readExactly (juce::InputStream& in, void* bytes, int count)
        {
            return in.read (bytes, count) == count;
        }

        /** Frames of one tag whose body runs from bodyStart to end, counted
            up to one past the limit. */
        int countId3Frames (juce::InputStream& in, int version, juce::int64 bodyStart, juce::int64 end)
        {
            const auto headerBytes = version == 2 ? 6 : 10;
            auto frames = 0;

            for (auto at = bodyStart; at + headerBytes <= end && frames <= MediaLimits::maxTagEntries; ++frames)
            {
                uint8_t header[10] {};

                if (! in.setPosition (at) || ! readExactly (in, header, headerBytes) || header[0] == 0)
                    break; // padding, or the end of what can be read

                const auto size = version == 2   ? ((uint32_t) header[3] << 16) | ((uint32_t) header[4] << 8) | header[5]
                                  : version == 4 ? syncSafe32 (header + 4)
                                                 : bigEndian32 (header + 4);
                at += headerBytes + (juce::int64) size;
            }

            return frames;
        }
    }

    LeadingId3 measureLeadingId3 (juce::InputStream& in, juce::int64 from)
    {
        LeadingId3 found;

        // FFmpeg reads one tag after another while each is followed by the next.
        for (;;)
        {
            uint8_t header[10] {};
            const auto start = from + found.bytes;

            if (! in.setPosition (start) || ! readExactly (in, header, 10) || std::memcmp (header, "ID3", 3) != 0
                || header[3] < 2 || header[3] > 4)
                return found;

            const auto version = (int) header[3];
            const auto flags = header[5];
            const auto end = start + 10 + (juce::int64) syncSafe32 (header + 6);
            auto bodyStart = start + 10;

            if ((flags & 0x40) != 0 && version >= 3)
            {
                uint8_t extended[4] {};

                if (readExactly (in, extended, 4))
                    bodyStart += version == 4 ? (juce::int64) syncSafe32 (extended) : 4 + (juce::int64) bigEndian32 (extended);
            }

            found.frames += countId3Frames (in, version, bodyStart, end);
            found.bytes = end + ((flags & 0x10) != 0 ? 10 : 0) - from;
        }
    }

    namespace
    {
        /** Walks the atoms inside [from, to) by their sizes: the first of the
            type given (its body and end), or with no type, how many there are
            (up to limit). */
        struct AtomWalk
        {
            juce::InputStream& in;

            bool find (juce::int64 from, juce::int64 to, const char* type, juce::int64& body, juce::int64& end, int* count = nullptr,
                       int limit = 0)
            {
                for (int atoms = 0; from + 8 <= to && atoms <= juce::jmax (limit, 10000); ++atoms)
                {
                    uint8_t header[16] {};

                    if (count != nullptr)
                        *count = atoms;

                    if (! in.setPosition (from) || ! readExactly (in, header, 8) || (count != nullptr && atoms > limit))
                        return false;

                    auto size = (juce::int64) bigEndian32 (header);
                    auto headerBytes = 8;

                    if (size == 1)
                    {
                        if (! readExactly (in, header + 8, 8))
                            return false;

                        size = (juce::int64) (((uint64_t) bigEndian32 (header + 8) << 32) | bigEndian32 (header + 12));
                        headerBytes = 16;
                    }
                    else if (size == 0)
                    {
                        size = to - from;
                    }

                    if (size < headerBytes)
                        return false;

                    if (type != nullptr && std::memcmp (header + 4, type, 4) == 0)
                    {
                        body = from + headerBytes;
                        end = juce::jmin (to, from + size);
                        return true;
                    }

                    from += size;

                    if (count != nullptr)
                        *count = atoms + 1;
                }

                return false;
            }

            /** The items of a "meta" atom's "ilst", whether it is a full atom (MP4) or a plain one (QuickTime). */
            int countItems (juce::int64 meta, juce::int64 metaEnd)
            {
                juce::int64 list = 0, listEnd = 0, unused = 0;

                for (const auto skip : { 4, 0 })
                    if (find (meta + skip, metaEnd, "ilst", list, listEnd))
                    {
                        auto items = 0;
                        find (list, listEnd, nullptr, unused, unused, &items, MediaLimits::maxTagEntries);
                        return items;
                    }

                return 0;
            }
        };
    }

    LeadingId3 measureId3Chunk (juce::InputStream& in)
    {
        char form[12] {};

        if (! in.setPosition (0) || ! readExactly (in, form, 12))
            return {};

        const auto riff = (std::memcmp (form, "RIFF", 4) == 0 || std::memcmp (form, "RF64", 4) == 0) && std::memcmp (form + 8, "WAVE", 4) == 0;
        const auto aiff = std::memcmp (form, "FORM", 4) == 0 && (std::memcmp (form + 8, "AIFF", 4) == 0 || std::memcmp (form + 8, "AIFC", 4) == 0);

        if (! riff && ! aiff)
            return {};

        // The chunks one after another, each padded to an even length.
        juce::int64 at = 12;

        for (int chunks = 0; chunks < 10000; ++chunks)
        {
            uint8_t header[8] {};

            if (! in.setPosition (at) || ! readExactly (in, header, 8))
                return {};

            const auto size = (juce::int64) (riff ? juce::ByteOrder::littleEndianInt (header + 4) : bigEndian32 (header + 4));

            if (std::memcmp (header, "id3 ", 4) == 0 || std::memcmp (header, "ID3 ", 4) == 0)
                return measureLeadingId3 (in, at + 8);

            at += 8 + size + (size & 1);
        }

        return {};
    }

    MovieHeader scanMovieHeader (juce::InputStream& in)
    {
        MovieHeader found;
        AtomWalk walk { in };
        juce::int64 movie = 0, movieEnd = 0, compressed = 0, compressedEnd = 0, data = 0, dataEnd = 0;
        juce::int64 user = 0, userEnd = 0, meta = 0, metaEnd = 0;
        uint8_t declared[4] {};

        if (! walk.find (0, in.getTotalLength(), "moov", movie, movieEnd))
            return found;

        if (walk.find (movie, movieEnd, "cmov", compressed, compressedEnd) && walk.find (compressed, compressedEnd, "cmvd", data, dataEnd)
            && in.setPosition (data) && readExactly (in, declared, 4))
            found.compressedBytes = (juce::int64) bigEndian32 (declared);

        // iTunes-style items sit in moov/udta/meta/ilst, those with named keys in moov/meta/ilst.
        if (walk.find (movie, movieEnd, "udta", user, userEnd) && walk.find (user, userEnd, "meta", meta, metaEnd))
            found.tagItems = walk.countItems (meta, metaEnd);

        if (walk.find (movie, movieEnd, "meta", meta, metaEnd))
            found.tagItems = juce::jmax (found.tagItems, walk.countItems (meta, metaEnd));

        return found;
    }

    // A stretch of the file read through FFmpeg's I/O callbacks.
    struct MediaContainer::Range
    {
        Range (const juce::File& file, juce::int64 s, juce::int64 e) : in (file), start (s), end (e) {}

        static int read (void* opaque, uint8_t* buffer, int size)
        {
            auto& r = *static_cast<Range*> (opaque);
            const auto count = (int) juce::jmin ((juce::int64) size, r.end - r.in.getPosition());

            if (count <= 0)
                return AVERROR_EOF;

            const auto got = r.in.read (buffer, count);
            return got > 0 ? got : AVERROR_EOF;
        }

        static int64_t seek (void* opaque, int64_t offset, int whence)
        {
            auto& r = *static_cast<Range*> (opaque);
            const auto length = r.end - r.start;

            if ((whence & AVSEEK_SIZE) != 0)
                return length;

            whence &= ~AVSEEK_FORCE;
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r.in.getPosition() - r.start
                                                                          : length;
            const auto to = base + offset;

            if (to < 0 || to > length || ! r.in.setPosition (r.start + to))
                return AVERROR (EINVAL);

            return to;
        }

        juce::FileInputStream in;
        const juce::int64 start, end;
    };

    MediaContainer::MediaContainer() = default;

    MediaContainer::~MediaContainer()
    {
        close();
    }

    void MediaContainer::close()
    {
        avformat_close_input (&context);

        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
        range.reset();
    }

    /** Sets FFmpeg to read the bytes [start, end) of the file through Range. */
    bool MediaContainer::useOwnInput (const juce::File& file, juce::int64 start, juce::int64 end)
    {
        range = std::make_unique<Range> (file, start, end);
        constexpr int bufferBytes = 65536;
        auto* buffer = static_cast<uint8_t*> (av_malloc (bufferBytes));

        if (buffer != nullptr && range->in.openedOk() && range->in.setPosition (start))
            io = avio_alloc_context (buffer, bufferBytes, 0, range.get(), &Range::read, nullptr, &Range::seek);

        context = io != nullptr ? avformat_alloc_context() : nullptr;

        if (context == nullptr)
        {
            if (io == nullptr)
                av_free (buffer);

            close();
            return false;
        }

        context->pb = io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        return true;
    }

    bool MediaContainer::openRange (const juce::File& file, juce::int64 start, juce::int64 end, const char* formats,
                                    juce::String& why)
    {
        setUpFfmpeg();
        close();
        notes.clear();

        if (! useOwnInput (file, start, end))
        {
            why = "out of memory";
            return false;
        }

        return openWith (file, formats, 0, why);
    }

    namespace
    {
        bool id3TagFits (const LeadingId3& id3)
        {
            return id3.bytes <= MediaLimits::maxId3TagBytes && id3.frames <= MediaLimits::maxTagEntries;
        }

        juce::String id3TagLeftOut (const LeadingId3& id3)
        {
            const auto frames = id3.frames > MediaLimits::maxTagEntries ? "more than " + juce::String (MediaLimits::maxTagEntries)
                                                                        : juce::String (id3.frames);
            return "its ID3v2 tag (" + juce::String (id3.bytes) + " bytes, " + frames + " frames) passes the limit of "
                   + juce::String ((int) (MediaLimits::maxId3TagBytes / (1024 * 1024))) + " MiB or "
                   + juce::String (MediaLimits::maxTagEntries) + " frames and is left out unread";
        }

        /** WAV and AIFF files may hold an ID3v2 tag as a chunk, which FFmpeg reads where it is. */
        bool id3ChunkFits (juce::InputStream& in, juce::String& why)
        {
            const auto chunk = measureId3Chunk (in);

            if (id3TagFits (chunk))
                return true;

            why = "its ID3v2 chunk (" + juce::String (chunk.bytes) + " bytes) passes the limit of "
                  + juce::String ((int) (MediaLimits::maxId3TagBytes / (1024 * 1024))) + " MiB or "
                  + juce::String (MediaLimits::maxTagEntries) + " frames";
            return false;
        }

        bool movieHeaderFits (juce::InputStream& in, juce::String& why)
        {
            const auto movie = scanMovieHeader (in);

            if (movie.compressedBytes > MediaLimits::maxCompressedHeaderBytes)
            {
                why = "its compressed MP4 header would inflate to " + juce::String (movie.compressedBytes) + " bytes, more than "
                      + juce::String (MediaLimits::maxCompressedHeaderBytes / (1024 * 1024)) + " MiB";
                return false;
            }

            if (movie.tagItems > MediaLimits::maxTagEntries)
            {
                why = "its MP4 tags hold more than the " + juce::String (MediaLimits::maxTagEntries) + " items this program reads";
                return false;
            }

            return true;
        }
    }

    bool MediaContainer::open (const juce::File& file, const char* formats, juce::String& why, const juce::File& named)
    {
        setUpFfmpeg();
        close();
        notes.clear();
        oggLinks.clear();
        juce::int64 skipped = 0;

        {
            juce::FileInputStream in (file);

            if (! in.openedOk())
            {
                why = "the file cannot be opened";
                return false;
            }

            const auto id3 = measureLeadingId3 (in);

            if (! id3TagFits (id3))
            {
                skipped = id3.bytes;
                notes.add (id3TagLeftOut (id3));
            }

            char capture[4] {};

            if (in.setPosition (id3.bytes) && in.read (capture, 4) == 4 && std::memcmp (capture, "OggS", 4) == 0
                && ! readOggLinks (file, id3.bytes, oggLinks, why))
                return false;

            if (! id3ChunkFits (in, why) || ! movieHeaderFits (in, why))
                return false;
        }

        if (named == juce::File() || named == file)
            return openWith (file, formats, skipped, why);

        if (! useOwnInput (file, 0, file.getSize()))
        {
            why = "out of memory";
            return false;
        }

        return openWith (file, formats, skipped, why, named.getFullPathName());
    }

    bool MediaContainer::openWith (const juce::File& file, const char* formats, juce::int64 skipped, juce::String& why,
                                   const juce::String& url)
    {
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", formats, 0);
        av_dict_set (&options, "protocol_whitelist", "file", 0);
        av_dict_set_int (&options, "probesize", MediaLimits::probeBytes, 0);
        av_dict_set_int (&options, "analyzeduration", MediaLimits::analyzeMicroseconds, 0);
        av_dict_set_int (&options, "max_streams", MediaLimits::maxStreams, 0);
        av_dict_set (&options, "codec_whitelist", ffmpegAudioDecoders, 0);

        if (skipped > 0)
            av_dict_set_int (&options, "skip_initial_bytes", skipped, 0);

        const auto opened = avformat_open_input (&context, (url.isNotEmpty() ? url : file.getFullPathName()).toRawUTF8(), nullptr, &options);
        av_dict_free (&options);

        if (opened < 0)
        {
            // A stream or an allocation past the limits fails as out of memory: the header asked for it.
            if (opened == AVERROR (ENOMEM))
                why = "its header asks for more than this program allows (more than " + juce::String (MediaLimits::maxStreams)
                      + " streams, or more than " + juce::String ((int) (MediaLimits::maxFfmpegAllocationBytes / (1024 * 1024)))
                      + " MiB at once; a damaged file?)";

            context = nullptr; // freed by FFmpeg
            close();
            return false;
        }

        return true;
    }

    bool MediaContainer::findStreamInfo()
    {
        return context != nullptr && avformat_find_stream_info (context, nullptr) >= 0;
    }
}
