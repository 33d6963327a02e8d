#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** An input file opened once, by its path, and from then on read only as
        the file that was opened: every reader opens it again through the
        process's descriptor of it (/proc/self/fd), never by its path. A file
        renamed over the path or deleted during a render is not read; the
        one opened is read whole. A file changed in place (cut short,
        written over, grown) is caught by whyChanged(). */
    class OpenedInput
    {
    public:
        OpenedInput() = default;
        ~OpenedInput();
        OpenedInput (const OpenedInput&) = delete;
        OpenedInput& operator= (const OpenedInput&) = delete;

        /** Opens the path for reading; why gives the system's reason on failure
            ("Permission denied"), or says it is not a regular file. */
        bool open (const juce::File& path, juce::String& why);
        void close();

        bool isOpen() const noexcept { return descriptor >= 0; }

        /** The opened file, for readers that open files themselves. */
        juce::File getFile() const;

        /** Its size when it was opened. */
        juce::int64 getSize() const noexcept { return size; }

        /** Empty while the file is as it was when opened; otherwise why it is not. */
        juce::String whyChanged() const;

    private:
        int descriptor = -1;
        juce::int64 size = 0, modifiedNs = 0;
    };
}
