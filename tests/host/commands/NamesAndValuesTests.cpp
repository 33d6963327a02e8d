#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

namespace
{
    void writeWav (const juce::File& file)
    {
        juce::String error;
        const auto samples = QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.5, 1);
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, 16 }, error)) << error;
    }

    /** Every file under the folder, hidden ones too, by path from it. */
    juce::StringArray everythingIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }

    TEST (NamesAndValues, EveryNameTooLongIsRefusedBeforeAnythingIsWritten)
    {
        const TemporaryFolder folder;
        const auto inputs = folder.file ("in");
        inputs.createDirectory();
        writeWav (inputs.getChildFile ("a.wav"));

        // 255 bytes, the most a name may take: its output named .flac takes 256.
        const auto longStem = juce::String::repeatedString ("n", 251);
        writeWav (inputs.getChildFile (longStem + ".wav"));
        const auto a = inputs.getChildFile ("a.wav").getFullPathName(), longInput = inputs.getChildFile (longStem + ".wav").getFullPathName();
        const auto out = folder.file ("out");
        const auto tooLong = juce::String::repeatedString ("x", 256);
        const auto deepPath = juce::String::repeatedString ("d/", 2100) + "o.wav";

        struct Case
        {
            const char* what;
            juce::StringArray args;
        };
        const Case cases[] {
            { "a batch whose second output, renamed by --format, is too long", { a, longInput, "-o", out.getFullPathName() + "/", "--format", "flac" } },
            { "one output", { a, "-o", out.getChildFile (tooLong + ".wav").getFullPathName() } },
            { "a folder of outputs still to be made", { a, longInput, "-o", out.getChildFile (tooLong).getFullPathName() + "/" } },
            { "a picture", { a, "-o", out.getChildFile ("a.wav").getFullPathName(), "--plot", out.getChildFile (tooLong + ".png").getFullPathName() } },
            { "a path longer than the system takes", { a, "-o", out.getChildFile (deepPath).getFullPathName() } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            out.deleteRecursively();
            out.createDirectory();
            auto args = c.args;
            args.insert (0, "render");
            const auto run = runHost (args, folder.get());

            EXPECT_EQ (run.exitCode, 1) << run.output;
            EXPECT_TRUE (run.output.contains ("File name too long")) << run.output;
            EXPECT_EQ (everythingIn (out), juce::StringArray()) << "nothing written: " << everythingIn (out).joinIntoString (", ");
        }
    }

    TEST (NamesAndValues, AnAbsurdNumberIsRefusedAndQuotedByItsStartAlone)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("a.wav"));
        const auto zeros = juce::String::repeatedString ("0", 130000);

        struct Case
        {
            juce::StringArray options;
            const char* quotedStart;
        };
        const Case cases[] {
            { { "--target-lufs", "-16." + zeros }, "\"-16.000" },
            { { "--pre-gain", "1." + zeros }, "\"1.000" },
            { { "--target-lufs", "-16", "--max-true-peak", "-1." + zeros }, "\"-1.000" },
            { { "--set", "sensitivity=5." + zeros }, "\"5.000" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.options[0].toStdString());
            juce::StringArray args { "render", folder.file ("a.wav").getFullPathName(), "-o", folder.file ("o.wav").getFullPathName() };
            args.addArray (c.options);
            const auto run = runHost (args, folder.get(), Capture::stderrOnly);

            EXPECT_NE (run.exitCode, 0);
            EXPECT_TRUE (run.output.contains (c.quotedStart)) << run.output;
            const auto value = c.options[c.options.size() - 1].fromFirstOccurrenceOf ("=", false, false);
            const auto length = value.isNotEmpty() ? value.length() : c.options[c.options.size() - 1].length();
            EXPECT_TRUE (run.output.contains ("(" + juce::String (length) + " characters)")) << run.output;
            EXPECT_LT (run.output.length(), 400) << run.output.substring (0, 400);
            EXPECT_FALSE (folder.file ("o.wav").exists());
        }
    }

    /** Whether the text holds a byte that a terminal takes for a control: anything below a space but the line ends, and DEL. */
    bool holdsControlBytes (const juce::String& text)
    {
        for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
            if (((unsigned char) *p < 0x20 && *p != '\n') || *p == 0x7f)
                return true;

        return false;
    }

    TEST (NamesAndValues, ControlCharactersInNamesReachTheTerminalEscaped)
    {
        const TemporaryFolder folder;
        const juce::String hostile ("a\x1b]0;owned\x07\nb");
        const juce::String escaped ("a\\x1b]0;owned\\x07\\x0ab");
        writeWav (folder.file (hostile + ".wav"));
        const auto out = folder.file ("out");

        struct Case
        {
            const char* what;
            juce::StringArray args;
            int exitCode;
        };
        const Case cases[] {
            { "the report of a render", { folder.file (hostile + ".wav").getFullPathName(), "-o", out.getFullPathName() + "/" }, 0 },
            { "a missing input", { folder.file (hostile + "-missing.wav").getFullPathName(), "-o", out.getFullPathName() + "/" }, 1 },
            { "an output that exists", { folder.file (hostile + ".wav").getFullPathName(), "-o", folder.file (hostile + ".wav").getFullPathName() }, 1 },
            { "a refused value", { folder.file (hostile + ".wav").getFullPathName(), "-o", out.getFullPathName() + "/", "--set", "sensitivity=" + hostile }, 1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            out.deleteRecursively();
            auto args = c.args;
            args.insert (0, "render");
            const auto run = runHost (args, folder.get());

            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            EXPECT_FALSE (holdsControlBytes (run.output)) << run.output.replace ("\x1b", "<ESC>");
            EXPECT_TRUE (run.output.contains (escaped)) << run.output.replace ("\x1b", "<ESC>");
        }
    }
}
