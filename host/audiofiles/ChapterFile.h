#pragma once

#include "MediaTags.h"

namespace QuorlinHost
{
    /** The chapters a chapter file names, each with its start and title, in
        one of the forms podcast tools write: plain text, a line per chapter,
        "HH:MM:SS Title" (hours optional, seconds may have a fraction: the
        form of Podlove's and mp4chaps' text files; lines starting with # and
        blank lines are skipped); Podcasting 2.0 JSON chapters ({"chapters":
        [{"startTime": 0, "title": "..."}]}); or Podlove Simple Chapters XML
        (<chapter start="00:01:02.500" title="..."/>). The starts must rise;
        each chapter ends where the next starts. False, with why, for a file
        that is none of these or passes the limits of MediaLimits.h. */
    bool readChapterFile (const juce::File& file, std::vector<MediaChapter>& chapters, juce::String& why);

    /** Seconds from "HH:MM:SS", "MM:SS" or "SS", each with an optional
        fraction of a second; nothing for anything else. */
    std::optional<double> parseChapterTime (const juce::String& text);

    /** The ends set (the next chapter's start, the last one's the length)
        and the chapters that start at or past the length left out, noted. */
    void fitChapters (std::vector<MediaChapter>& chapters, double lengthSeconds, juce::StringArray& notes);
}
