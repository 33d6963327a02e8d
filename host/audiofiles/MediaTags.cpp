#include "MediaTags.h"

#include "MediaContainer.h"
#include "MediaLimits.h"
#include "PictureSize.h"

namespace QuorlinHost
{
    const juce::StringArray& MediaTags::keptKeys()
    {
        static const juce::StringArray keys { "title", "artist", "album", "album_artist", "genre", "comment", "track", "date" };
        return keys;
    }

    namespace
    {
        // The formats tags are read from: the decoded ones and those the framework reads.
        constexpr const char* taggedFormats = "mp3,mov,ogg,aac,wav,aiff,flac";

        size_t textBytes (const MediaTags& tags)
        {
            size_t bytes = 0;

            for (const auto& key : tags.text.getAllKeys())
                bytes += tags.text[key].getNumBytesAsUTF8();

            return bytes;
        }

        void takeText (const AVDictionary* dictionary, MediaTags& tags)
        {
            for (const auto& key : MediaTags::keptKeys())
            {
                if (tags.text.containsKey (key))
                    continue;

                const auto* entry = av_dict_get (dictionary, key.toRawUTF8(), nullptr, 0);

                if (entry == nullptr)
                    continue;

                const auto length = std::strlen (entry->value);

                if (length > MediaLimits::maxTagValueBytes || textBytes (tags) + length > MediaLimits::maxTagTextBytes)
                {
                    tags.notes.add ("its " + key + " tag (" + juce::String ((juce::int64) length) + " bytes) is longer than "
                                    + juce::String ((int) (MediaLimits::maxTagValueBytes / 1024)) + " KiB a tag or "
                                    + juce::String ((int) (MediaLimits::maxTagTextBytes / 1024))
                                    + " KiB in all allow and is left out");
                    tags.text.set (key, {}); // noted once, whichever container holds it too
                    continue;
                }

                if (juce::CharPointer_UTF8::isValidString (entry->value, (int) length + 1))
                    if (const auto value = juce::String::fromUTF8 (entry->value, (int) length); value.isNotEmpty())
                        tags.text.set (key, value);
            }
        }

        void takeCover (const AVStream& stream, MediaTags& tags)
        {
            const auto id = stream.codecpar->codec_id;
            const auto& picture = stream.attached_pic;

            if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 || ! tags.cover.isEmpty() || picture.size <= 0
                || (id != AV_CODEC_ID_MJPEG && id != AV_CODEC_ID_PNG))
                return;

            if ((size_t) picture.size > MediaLimits::maxCoverBytes)
            {
                tags.notes.add ("its cover (" + juce::String (picture.size) + " bytes) is larger than "
                                + juce::String ((int) (MediaLimits::maxCoverBytes / (1024 * 1024))) + " MiB and is left out");
                return;
            }

            const auto size = readPictureSize (picture.data, (size_t) picture.size, id == AV_CODEC_ID_PNG);

            if (size.width <= 0 || size.height <= 0)
            {
                tags.notes.add ("its cover's size cannot be read (a damaged picture?) and it is left out");
                return;
            }

            if (size.width > MediaLimits::maxCoverSidePixels || size.height > MediaLimits::maxCoverSidePixels)
            {
                tags.notes.add ("its cover (" + juce::String (size.width) + " x " + juce::String (size.height)
                                + " pixels) is larger than " + juce::String (MediaLimits::maxCoverSidePixels)
                                + " pixels a side and is left out");
                return;
            }

            tags.coverWidth = size.width;
            tags.coverHeight = size.height;
            tags.cover.append (picture.data, (size_t) picture.size);
            tags.coverMimeType = id == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg";
        }
    }

    MediaTags readMediaTags (const juce::File& file)
    {
        return readMediaTags (file, file);
    }

    MediaTags readMediaTags (const juce::File& file, const juce::File& named)
    {
        MediaTags tags;
        MediaContainer container;
        juce::String why;

        // The demuxers read the tags and the cover with the header: the
        // streams need not be looked at further, and no picture is decoded.
        if (! container.open (file, taggedFormats, why, named))
        {
            // A file the decoder reads is refused for the same reason before its tags are wanted.
            if (why.isNotEmpty())
                tags.notes.add (why + "; its tags are left out");

            return tags;
        }

        tags.notes = container.notes;
        takeText (container.context->metadata, tags);

        for (unsigned int i = 0; i < container.context->nb_streams; ++i)
        {
            const auto* stream = container.context->streams[i];

            // Ogg keeps its Vorbis comments with the stream rather than the file.
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                takeText (stream->metadata, tags);

            takeCover (*stream, tags);
        }

        for (unsigned int i = 0; i < container.context->nb_chapters && tags.chapters.size() < 1000; ++i)
        {
            const auto& chapter = *container.context->chapters[i];
            const auto seconds = [&chapter] (int64_t time) { return (double) time * av_q2d (chapter.time_base); };
            const auto* title = av_dict_get (chapter.metadata, "title", nullptr, 0);
            const auto text = title != nullptr && juce::CharPointer_UTF8::isValidString (title->value, (int) std::strlen (title->value) + 1)
                                  ? juce::String::fromUTF8 (title->value).substring (0, (int) MediaLimits::maxTagValueBytes / 4)
                                  : juce::String();
            tags.chapters.push_back ({ seconds (chapter.start), chapter.end != AV_NOPTS_VALUE ? seconds (chapter.end) : 0.0, text });
        }

        // Ogg's CHAPTER comments give only starts: each ends where the next starts.
        for (size_t i = 0; i < tags.chapters.size(); ++i)
            if (tags.chapters[i].endSeconds <= tags.chapters[i].startSeconds)
                tags.chapters[i].endSeconds = i + 1 < tags.chapters.size()      ? tags.chapters[i + 1].startSeconds
                                              : container.context->duration > 0 ? (double) container.context->duration / AV_TIME_BASE
                                                                                : tags.chapters[i].startSeconds;

        // The keys held empty above only marked what was noted.
        for (const auto& key : MediaTags::keptKeys())
            if (tags.text.containsKey (key) && tags.text[key].isEmpty())
                tags.text.remove (juce::StringRef (key));

        return tags;
    }

    void applyTagChanges (const TagChanges& changes, MediaTags& tags)
    {
        for (const auto& key : changes.text.getAllKeys())
        {
            if (changes.text[key].isEmpty())
                tags.text.remove (juce::StringRef (key));
            else
                tags.text.set (key, changes.text[key]);
        }

        if (changes.coverGiven)
        {
            tags.cover = changes.given.cover;
            tags.coverMimeType = changes.given.coverMimeType;
            tags.coverWidth = changes.given.coverWidth;
            tags.coverHeight = changes.given.coverHeight;
        }

        if (changes.chaptersGiven)
            tags.chapters = changes.given.chapters;
    }

    bool readCoverFile (const juce::File& file, MediaTags& tags, juce::String& why)
    {
        const auto refuse = [&why] (const juce::String& reason) {
            why = reason;
            return false;
        };

        if (! file.existsAsFile())
            return refuse ("no such file");

        if ((size_t) file.getSize() > MediaLimits::maxCoverBytes)
            return refuse ("larger than " + juce::String ((int) (MediaLimits::maxCoverBytes / (1024 * 1024))) + " MiB");

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes))
            return refuse ("it cannot be read");

        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        const auto png = bytes.getSize() > 8 && std::memcmp (data, "\x89PNG\r\n\x1a\n", 8) == 0;
        const auto jpeg = bytes.getSize() > 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
        const auto size = png || jpeg ? readPictureSize (data, bytes.getSize(), png) : PictureSize {};

        if (size.width <= 0 || size.height <= 0)
            return refuse ("not a JPEG or PNG picture whose size can be read");

        if (size.width > MediaLimits::maxCoverSidePixels || size.height > MediaLimits::maxCoverSidePixels)
            return refuse ("larger than " + juce::String (MediaLimits::maxCoverSidePixels) + " pixels a side");

        tags.cover = bytes;
        tags.coverMimeType = png ? "image/png" : "image/jpeg";
        tags.coverWidth = size.width;
        tags.coverHeight = size.height;
        return true;
    }

    bool tagsWithinLimits (const MediaTags& tags, juce::String& why)
    {
        for (const auto& key : tags.text.getAllKeys())
            if (tags.text[key].getNumBytesAsUTF8() > MediaLimits::maxTagValueBytes)
            {
                why = "its " + key + " tag is longer than " + juce::String ((int) (MediaLimits::maxTagValueBytes / 1024)) + " KiB";
                return false;
            }

        if (textBytes (tags) > MediaLimits::maxTagTextBytes)
        {
            why = "its tags are longer than " + juce::String ((int) (MediaLimits::maxTagTextBytes / 1024)) + " KiB in all";
            return false;
        }

        if (tags.cover.getSize() > MediaLimits::maxCoverBytes || tags.coverWidth > MediaLimits::maxCoverSidePixels
            || tags.coverHeight > MediaLimits::maxCoverSidePixels)
        {
            why = "its cover is larger than " + juce::String ((int) (MediaLimits::maxCoverBytes / (1024 * 1024))) + " MiB or "
                  + juce::String (MediaLimits::maxCoverSidePixels) + " pixels a side";
            return false;
        }

        return true;
    }
}
