#include "ChapterFile.h"

#include "MediaLimits.h"
#include "state/SafeXml.h"
#include "text/NumberText.h"

namespace QuorlinHost
{
    namespace
    {
        // A chapter file is a few KB; an hour in one-minute chapters is 60.
        constexpr juce::int64 maxChapterFileBytes = 1024 * 1024;
        constexpr size_t maxChapters = 1000;

        // The framework's JSON reader descends once per nesting level.
        bool nestsShallowly (const juce::String& text, int maxDepth)
        {
            auto depth = 0;
            auto inString = false, escaped = false;

            for (const auto c : text)
            {
                if (inString)
                {
                    escaped = ! escaped && c == '\\';
                    inString = escaped || c != '"';
                    continue;
                }

                if (c == '"')
                    inString = true;
                else if (c == '[' || c == '{')
                    ++depth;
                else if (c == ']' || c == '}')
                    --depth;

                if (depth > maxDepth)
                    return false;
            }

            return true;
        }

        bool add (std::vector<MediaChapter>& chapters, std::optional<double> start, const juce::String& title,
                  const juce::String& where, juce::String& why)
        {
            if (! start.has_value() || *start < 0.0 || *start > MediaLimits::maxSeconds)
            {
                why = where + ": the start is not a time such as 01:02:03 or 62.5";
                return false;
            }

            if (! chapters.empty() && *start <= chapters.back().startSeconds)
            {
                why = where + ": the chapter starts no later than the one before it";
                return false;
            }

            if ((size_t) title.getNumBytesAsUTF8() > MediaLimits::maxTagValueBytes || chapters.size() >= maxChapters)
            {
                why = where + ": more than " + juce::String ((int) maxChapters) + " chapters or a title past "
                      + juce::String ((int) (MediaLimits::maxTagValueBytes / 1024)) + " KiB";
                return false;
            }

            chapters.push_back ({ *start, *start, title.trim() });
            return true;
        }

        bool readJson (const juce::String& text, std::vector<MediaChapter>& chapters, juce::String& why)
        {
            juce::var parsed;

            if (! nestsShallowly (text, 16) || juce::JSON::parse (text, parsed).failed()
                || ! parsed.getProperty ("chapters", {}).isArray())
            {
                why = "JSON chapters need {\"chapters\": [{\"startTime\": SECONDS, \"title\": TEXT}, ...]}";
                return false;
            }

            const auto& list = *parsed.getProperty ("chapters", {}).getArray();

            for (int i = 0; i < list.size(); ++i)
            {
                const auto start = list[i].getProperty ("startTime", {});
                const auto seconds = start.isDouble() || start.isInt() || start.isInt64() ? std::optional<double> ((double) start)
                                                                                          : std::nullopt;

                if (! add (chapters, seconds, list[i].getProperty ("title", {}).toString(), "chapter " + juce::String (i + 1), why))
                    return false;
            }

            return true;
        }

        bool readXml (const juce::String& text, std::vector<MediaChapter>& chapters, juce::String& why)
        {
            const auto root = SafeXml::parse (text);

            if (root == nullptr)
            {
                why = "the XML cannot be read (Podlove Simple Chapters: <chapter start=\"00:00:00\" title=\"...\"/>)";
                return false;
            }

            auto index = 0;

            for (auto* element : root->getChildIterator())
                if (element->getTagName().fromLastOccurrenceOf (":", false, false) == "chapter")
                    if (! add (chapters, parseChapterTime (element->getStringAttribute ("start")),
                               element->getStringAttribute ("title"), "chapter " + juce::String (++index), why))
                        return false;

            return true;
        }

        bool readText (const juce::String& text, std::vector<MediaChapter>& chapters, juce::String& why)
        {
            const auto lines = juce::StringArray::fromLines (text);

            for (int i = 0; i < lines.size(); ++i)
            {
                const auto line = lines[i].trim();

                if (line.isEmpty() || line.startsWithChar ('#'))
                    continue;

                const auto time = line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);

                if (! add (chapters, parseChapterTime (time), line.substring (time.length()), "line " + juce::String (i + 1), why))
                    return false;
            }

            return true;
        }
    }

    std::optional<double> parseChapterTime (const juce::String& text)
    {
        const auto parts = juce::StringArray::fromTokens (text, ":", {});

        if (parts.isEmpty() || parts.size() > 3 || text.endsWithChar (':'))
            return std::nullopt;

        auto seconds = 0.0;

        for (int i = 0; i < parts.size(); ++i)
        {
            const auto last = i == parts.size() - 1;
            const auto value = parseDecimal (parts[i]);

            // Only the seconds may have a fraction; minutes and seconds stay under 60 after a colon.
            if (! value.has_value() || *value < 0.0 || (! last && *value != std::floor (*value))
                || (i > 0 && *value >= 60.0) || parts[i].startsWithChar ('+') || parts[i].startsWithChar ('-'))
                return std::nullopt;

            seconds = seconds * 60.0 + *value;
        }

        return seconds;
    }

    bool readChapterFile (const juce::File& file, std::vector<MediaChapter>& chapters, juce::String& why)
    {
        chapters.clear();

        if (! file.existsAsFile())
        {
            why = "no such file";
            return false;
        }

        if (file.getSize() > maxChapterFileBytes)
        {
            why = "larger than " + juce::String ((int) (maxChapterFileBytes / 1024)) + " KiB, more than any chapter list";
            return false;
        }

        juce::MemoryBlock bytes;

        if (! file.loadFileAsData (bytes)
            || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        {
            why = "not UTF-8 text";
            return false;
        }

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        const auto start = text.trimStart();
        const auto read = start.startsWithChar ('{')   ? readJson (text, chapters, why)
                          : start.startsWithChar ('<') ? readXml (text, chapters, why)
                                                       : readText (text, chapters, why);

        if (read && chapters.empty())
            why = "it names no chapter";

        return read && ! chapters.empty();
    }

    void fitChapters (std::vector<MediaChapter>& chapters, double lengthSeconds, juce::StringArray& notes)
    {
        const auto past = std::find_if (chapters.begin(), chapters.end(),
                                        [lengthSeconds] (const auto& chapter) { return chapter.startSeconds >= lengthSeconds; });

        if (past != chapters.end())
        {
            notes.add (juce::String ((int) (chapters.end() - past)) + " chapter(s) starting at or after its end ("
                       + juce::String (lengthSeconds, 1) + " s) left out");
            chapters.erase (past, chapters.end());
        }

        for (size_t i = 0; i < chapters.size(); ++i)
            chapters[i].endSeconds = i + 1 < chapters.size() ? chapters[i + 1].startSeconds : lengthSeconds;
    }
}
