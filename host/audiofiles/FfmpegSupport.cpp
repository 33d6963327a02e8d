/*
 * Applies FFmpeg's process-wide settings and turns its error codes into lower-case text.
 */
#include "FfmpegSupport.h"

#include "MediaLimits.h"

namespace QuorlinHost
{
    void setUpFfmpeg()
    {
        // A function's static is initialised once, even when several threads arrive together.
        static const auto done = [] {
            av_log_set_level (AV_LOG_QUIET);
            av_max_alloc (MediaLimits::maxFfmpegAllocationBytes);
            return true;
        }();
        juce::ignoreUnused (done);
    }

    juce::String ffmpegError (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof (text));
        return juce::String (text).toLowerCase();
    }
}
