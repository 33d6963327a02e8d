#include "FfmpegSupport.h"

namespace QuorlinHost
{
    void quietFfmpegLog()
    {
        av_log_set_level (AV_LOG_QUIET);
    }

    juce::String ffmpegError (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof (text));
        return juce::String (text).toLowerCase();
    }
}
