#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** The text as it may reach a terminal: each control character (C0, DEL
        and C1, which can move the cursor, retitle a window or split a line)
        as escapes of its UTF-8 bytes, as a name that is not UTF-8 is shown
        ("a\x1b]0;x\x07.wav"). Everything else is kept as it is, so text made
        printable once is left alone by a second pass. */
    juce::String printable (const juce::String& text);

    /** The most of a refused value a message quotes, in characters. */
    constexpr int maxQuotedLength = 40;

    /** A value a message quotes back: printable, and when longer than
        maxQuotedLength its start, an ellipsis and its length in characters. */
    juce::String quotedValue (const juce::String& text);
}
