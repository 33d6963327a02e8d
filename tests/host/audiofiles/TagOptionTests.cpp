#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "audiofiles/ChapterFile.h"
#include "audiofiles/MediaTags.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

// --tag, --cover and --chapters on real renders into each lossy format, read
// back through FFmpeg's demuxers; the input's chapters, genre and album artist
// carried into another format; and the chapter files podcast tools write.

namespace
{
    void writeTalk (const juce::File& file)
    {
        juce::String error;
        const auto samples = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f, -30.0f, -18.0f, -26.0f }, 2.0, 3);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, 24 }, error)) << error;
    }

    void writePng (const juce::File& file, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    struct ExpectedChapter
    {
        double start;
        const char* title;
    };

    /** lastEndKnown is false for a file read back that holds only the starts
        (Vorbis CHAPTER comments): its last chapter ends where the audio does,
        which is not known before the audio is read. */
    void expectChapters (const std::vector<QuorlinHost::MediaChapter>& chapters, const std::vector<ExpectedChapter>& expected,
                         double lengthSeconds, bool lastEndKnown = true)
    {
        ASSERT_EQ (chapters.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ("chapter " + std::to_string (i + 1));
            EXPECT_NEAR (chapters[i].startSeconds, expected[i].start, 0.002);
            EXPECT_EQ (chapters[i].title, expected[i].title);
            const auto end = i + 1 < expected.size() ? expected[i + 1].start : lengthSeconds;

            if (i + 1 < expected.size() || lastEndKnown)
            {
                EXPECT_NEAR (chapters[i].endSeconds, end, 0.1);
            }
        }
    }

    const std::vector<ExpectedChapter> episodeChapters { { 0.0, "Intro" }, { 2.5, "The guest" }, { 6.25, "Questions" } };
}

TEST (TagOptions, SetTagsCoverAndChaptersInEveryLossyFormatAndCarryThemOn)
{
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"));
    writePng (folder.file ("cover.png"), 40, 30);
    ASSERT_TRUE (folder.file ("chapters.txt").replaceWithText ("# the episode's chapters\n00:00 Intro\n0:00:02.5 The guest\n\n06.25 Questions\n"));
    const auto length = 4 * 2.35 + 0.35;

    for (const auto* format : { "mp3", "m4a", "opus" })
    {
        SCOPED_TRACE (format);
        const auto output = folder.file (juce::String ("talk.") + format);
        const auto run = runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", output.getFullPathName(),
                                    "--tag", "title=Episode 12", "--tag", "GENRE=Podcast", "--tag", "album_artist=The Hosts",
                                    "--tag", "comment=", "--cover", folder.file ("cover.png").getFullPathName(),
                                    "--chapters", folder.file ("chapters.txt").getFullPathName() },
                                  folder.get());
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto tags = QuorlinHost::readMediaTags (output);
        EXPECT_EQ (tags.text["title"], "Episode 12");
        EXPECT_EQ (tags.text["genre"], "Podcast");
        EXPECT_EQ (tags.text["album_artist"], "The Hosts");
        EXPECT_FALSE (tags.text.containsKey ("comment"));
        EXPECT_EQ (tags.coverMimeType, "image/png");
        EXPECT_EQ (tags.coverWidth, 40);
        EXPECT_EQ (tags.coverHeight, 30);
        EXPECT_EQ (tags.cover, bytesOf (folder.file ("cover.png")));
        expectChapters (tags.chapters, episodeChapters, length, juce::String (format) != "opus");

        // Levelled again into another format without the options, it keeps them all.
        const auto again = folder.file (juce::String ("again-from-") + format + (juce::String (format) == "mp3" ? ".m4a" : ".mp3"));
        const auto carried = runHost ({ "render", output.getFullPathName(), "-o", again.getFullPathName() }, folder.get());
        ASSERT_EQ (carried.exitCode, 0) << carried.output;
        const auto kept = QuorlinHost::readMediaTags (again);
        EXPECT_EQ (kept.text["genre"], "Podcast");
        EXPECT_EQ (kept.text["album_artist"], "The Hosts");
        EXPECT_EQ (kept.coverWidth, 40);
        expectChapters (kept.chapters, episodeChapters, length);
    }

    // A lossless output carries none, and says so.
    const auto wav = runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file ("talk-out.wav").getFullPathName(),
                                "--tag", "title=Episode 12" },
                              folder.get());
    EXPECT_EQ (wav.exitCode, 0) << wav.output;
    EXPECT_TRUE (wav.output.contains ("carry no tags")) << wav.output;
}

TEST (TagOptions, ReadsTheChapterFilesPodcastToolsWrite)
{
    const TemporaryFolder folder;
    const struct
    {
        const char* what;
        const char* text;
    } cases[] {
        { "plain text", "00:00:00 Intro\n00:00:02.500 The guest\n00:00:06.250 Questions\n" },
        { "plain text, minutes and tabs", "0:00\tIntro\r\n0:02.5\tThe guest\r\n0:06.25\tQuestions\r\n" },
        { "Podcasting 2.0 JSON", R"({"version": "1.2.0", "chapters": [{"startTime": 0, "title": "Intro"},
              {"startTime": 2.5, "title": "The guest"}, {"startTime": 6.25, "title": "Questions", "img": "q.png"}]})" },
        { "Podlove Simple Chapters", R"(<?xml version="1.0" encoding="UTF-8"?>
              <psc:chapters version="1.2" xmlns:psc="http://podlove.org/simple-chapters">
                <psc:chapter start="00:00:00.000" title="Intro"/>
                <psc:chapter start="00:00:02.500" title="The guest"/>
                <psc:chapter start="00:00:06.250" title="Questions"/>
              </psc:chapters>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.file ("chapters");
        ASSERT_TRUE (file.replaceWithText (c.text));
        std::vector<QuorlinHost::MediaChapter> chapters;
        juce::String why;
        ASSERT_TRUE (QuorlinHost::readChapterFile (file, chapters, why)) << why;
        juce::StringArray notes;
        QuorlinHost::fitChapters (chapters, 10.0, notes);
        expectChapters (chapters, episodeChapters, 10.0);
        EXPECT_TRUE (notes.isEmpty());
    }

    // Chapters past the end of the audio are left out, with a note.
    std::vector<QuorlinHost::MediaChapter> chapters { { 0.0, 0.0, "Intro" }, { 5.0, 5.0, "Late" }, { 9.0, 9.0, "Later" } };
    juce::StringArray notes;
    QuorlinHost::fitChapters (chapters, 5.0, notes);
    expectChapters (chapters, { { 0.0, "Intro" } }, 5.0);
    EXPECT_EQ (notes.size(), 1);
}

TEST (TagOptions, RefusesBadTagsCoversAndChapterFilesBeforeRendering)
{
    const TemporaryFolder folder;
    writeTalk (folder.file ("talk.wav"));
    writePng (folder.file ("huge.png"), 5000, 10);
    ASSERT_TRUE (folder.file ("notes.txt").replaceWithText ("not a picture"));

    const struct
    {
        const char* what;
        const char* chapters;
        const char* why;
    } chapterCases[] {
        { "starts that do not rise", "00:05 B\n00:01 A\n", "no later than the one before" },
        { "a time that is no time", "five minutes in\n", "not a time" },
        { "minutes past 59", "00:61:00 A\n", "not a time" },
        { "a negative start", "-00:05 A\n", "not a time" },
        { "JSON without chapters", R"({"version": "1.2.0"})", "JSON chapters need" },
        { "JSON nested past all reason", "{\"chapters\": [[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]}", "JSON chapters need" },
        { "XML that is not safe to read", "<chapters><chapter start=\"0\" title=\"&bogus\"/></chapters>", "XML cannot be read" },
        { "no chapter at all", "# nothing\n\n", "names no chapter" },
    };

    for (const auto& c : chapterCases)
    {
        SCOPED_TRACE (c.what);
        folder.file ("out.mp3").deleteFile();
        ASSERT_TRUE (folder.file ("bad-chapters").replaceWithText (c.chapters));
        const auto run = runHost ({ "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file ("out.mp3").getFullPathName(),
                                    "--chapters", folder.file ("bad-chapters").getFullPathName() },
                                  folder.get());
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains ("--chapters") && run.output.contains (c.why)) << run.output;
        EXPECT_FALSE (folder.file ("out.mp3").exists());
    }

    const struct
    {
        const char* what;
        juce::StringArray options;
        const char* why;
    } optionCases[] {
        { "a tag without a value", { "--tag", "title" }, "--tag needs KEY=VALUE" },
        { "a tag no output keeps", { "--tag", "lyrics=la la" }, "--tag needs KEY=VALUE" },
        { "a tag past its limit", { "--tag", "title=" + juce::String::repeatedString ("x", 70 * 1024) }, "--tag: its title tag" },
        { "a cover that is no picture", { "--cover", folder.file ("notes.txt").getFullPathName() }, "not a JPEG or PNG" },
        { "a cover too wide", { "--cover", folder.file ("huge.png").getFullPathName() }, "4096 pixels a side" },
        { "a missing cover", { "--cover", folder.file ("none.png").getFullPathName() }, "no such file" },
    };

    for (const auto& c : optionCases)
    {
        SCOPED_TRACE (c.what);
        folder.file ("out.mp3").deleteFile();
        juce::StringArray args { "render", folder.file ("talk.wav").getFullPathName(), "-o", folder.file ("out.mp3").getFullPathName() };
        args.addArray (c.options);
        const auto run = runHost (args, folder.get());
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (c.why)) << run.output;
        EXPECT_FALSE (folder.file ("out.mp3").exists());
    }
}
