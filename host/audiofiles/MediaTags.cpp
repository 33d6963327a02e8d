#include "MediaTags.h"

#include "FfmpegSupport.h"

namespace QuorlinHost
{
    const juce::StringArray& MediaTags::keptKeys()
    {
        static const juce::StringArray keys { "title", "artist", "album", "comment", "track", "date" };
        return keys;
    }

    namespace
    {
        void takeText (const AVDictionary* dictionary, MediaTags& tags)
        {
            for (const auto& key : MediaTags::keptKeys())
                if (! tags.text.containsKey (key))
                    if (const auto* entry = av_dict_get (dictionary, key.toRawUTF8(), nullptr, 0))
                        if (juce::CharPointer_UTF8::isValidString (entry->value, std::numeric_limits<int>::max()))
                            if (const auto value = juce::String::fromUTF8 (entry->value); value.isNotEmpty())
                                tags.text.set (key, value);
        }
    }

    MediaTags readMediaTags (const juce::File& file)
    {
        quietFfmpegLog();
        MediaTags tags;
        AVFormatContext* context = nullptr;

        if (avformat_open_input (&context, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
            return tags;

        // The cover's size is known once its stream has been looked at.
        avformat_find_stream_info (context, nullptr);
        takeText (context->metadata, tags);

        for (unsigned int i = 0; i < context->nb_streams; ++i)
        {
            const auto* stream = context->streams[i];

            // Ogg keeps its Vorbis comments with the stream rather than the file.
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                takeText (stream->metadata, tags);

            const auto id = stream->codecpar->codec_id;

            if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && tags.cover.isEmpty()
                && (id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG) && stream->attached_pic.size > 0
                && stream->codecpar->width > 0 && stream->codecpar->height > 0)
            {
                tags.coverWidth = stream->codecpar->width;
                tags.coverHeight = stream->codecpar->height;
                tags.cover.append (stream->attached_pic.data, (size_t) stream->attached_pic.size);
                tags.coverMimeType = id == AV_CODEC_ID_PNG ? "image/png" : "image/jpeg";
            }
        }

        avformat_close_input (&context);
        return tags;
    }
}
