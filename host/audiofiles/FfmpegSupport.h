#pragma once

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace QuorlinHost
{
    /** Once for the process: FFmpeg's own log stays quiet (the host says what
        went wrong in one line), and no allocation of its libraries may pass
        MediaLimits::maxFfmpegAllocationBytes. */
    void setUpFfmpeg();

    /** FFmpeg's text for an error code. */
    juce::String ffmpegError (int code);

    /** The demuxers the host opens through FFmpeg: WAV, AIFF and FLAC files are
        read by the host's own readers and never reach them. */
    constexpr const char* ffmpegInputFormats = "mp3,mov,ogg,aac";

    /** The decoders FFmpeg may open while it looks at a file's streams: audio
        ones only, so an attached picture is never decoded. */
    constexpr const char* ffmpegAudioDecoders = "mp3float,mp3,mp2float,mp2,aac,aac_fixed,alac,opus,libopus,vorbis,libvorbis,flac";
}
