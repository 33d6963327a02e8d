#include "TagOptions.h"

#include "audiofiles/ChapterFile.h"
#include "text/MessageText.h"

bool takeTagOptions (Arguments& args, QuorlinHost::TagChanges& changes, juce::String& error)
{
    juce::StringArray tags;
    juce::String cover, chapters, why;

    if (! args.takeAll ("--tag", tags, error) || ! args.takeOption ("--cover", cover, error)
        || ! args.takeOption ("--chapters", chapters, error))
        return false;

    const auto& keys = QuorlinHost::MediaTags::keptKeys();

    for (const auto& tag : tags)
    {
        const auto key = tag.upToFirstOccurrenceOf ("=", false, false).trim().toLowerCase();

        if (! tag.containsChar ('=') || ! keys.contains (key))
        {
            error = "--tag needs KEY=VALUE, KEY one of " + keys.joinIntoString (", ") + "; got \"" + QuorlinHost::quotedValue (tag) + "\"";
            return false;
        }

        changes.text.set (key, tag.fromFirstOccurrenceOf ("=", false, false));
    }

    QuorlinHost::MediaTags given;
    given.text = changes.text;

    if (! QuorlinHost::tagsWithinLimits (given, why))
    {
        error = "--tag: " + why;
        return false;
    }

    const auto here = juce::File::getCurrentWorkingDirectory();

    if (cover.isNotEmpty() && ! QuorlinHost::readCoverFile (here.getChildFile (cover), changes.given, why))
    {
        error = "--cover " + here.getChildFile (cover).getFullPathName() + ": " + why;
        return false;
    }

    if (chapters.isNotEmpty() && ! QuorlinHost::readChapterFile (here.getChildFile (chapters), changes.given.chapters, why))
    {
        error = "--chapters " + here.getChildFile (chapters).getFullPathName() + ": " + why;
        return false;
    }

    changes.coverGiven = cover.isNotEmpty();
    changes.chaptersGiven = chapters.isNotEmpty();
    return true;
}
