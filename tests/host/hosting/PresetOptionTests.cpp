/*
 * Runs the host program as a separate process on a short recording, with a preset file placed in a
 * temporary home folder. Refused presets have to end in a failing exit code, one message and an
 * untouched output file, while accepted ones have to produce a file. A last test covers preset
 * names that could be mistaken for paths or options. Every case builds its own home, so no preset
 * or output carries over to the next.
 */
#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace
{
    // Root tag and input gain vary by case. The sensitivity stays at a valid 7.0, so a refusal can
    // only come from the part the caller chose.
    juce::String presetText (const juce::String& rootTag, const juce::String& inputGainValue)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + rootTag + ">\r\n"
               + "  <PARAM id=\"inputGain\" value=\"" + inputGainValue + "\"/>\r\n"
               + "  <PARAM id=\"sensitivity\" value=\"7.0\"/>\r\n"
               + "</" + rootTag + ">\r\n";
    }

    /** A temporary home with a short recording and an empty preset folder. */
    struct PresetHome
    {
        PresetHome()
        {
            juce::String error;
            EXPECT_TRUE (QuorlinHost::writeWavFile (talk, { QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 0.3, 2), 48000.0, 24 }, error)) << error;
            EXPECT_TRUE (folder.createDirectory());
        }

        // The order of the members matters: talk and folder are initialised from home, and the
        // constructor body then uses both.
        const TemporaryFolder home;
        const juce::File talk = home.file ("talk.wav");
        const juce::File folder = home.file (".vst3/presets/Ostravel/Quorlin");
    };

    struct PresetCase
    {
        // The text names the case in failure traces. The function returns whether the file could
        // be made, and message is a fragment expected in the error output, not the whole line.
        const char* what;
        std::function<bool (const juce::File&)> make; // makes the preset file Bad.preset
        const char* message;
    };

    bool writeText (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text);
    }

    // --preset goes through the plug-in's own reader: what the plug-in refuses
    // or would not apply is an error here, reported once, with nothing written.
    TEST (HostPresetOption, RefusedPresetsFailWithOneMessageAndWriteNothing)
    {
        // 1e39 fits a double but is beyond the largest float, about 3.4e38, so it counts as not
        // finite. A FIFO without a writer would block a plain read and /dev/zero never ends, so
        // those two have to be refused by file type before any reading, or the test would hang.
        // Each file is meant to have one fault only.
        const PresetCase cases[] {
            { "value NaN", [] (const juce::File& f) { return writeText (f, presetText ("Parameters", "nan")); },
              "value of inputGain is not a finite number" },
            { "value infinite", [] (const juce::File& f) { return writeText (f, presetText ("Parameters", "-inf")); },
              "value of inputGain is not a finite number" },
            { "value beyond a float", [] (const juce::File& f) { return writeText (f, presetText ("parameters", "1e39")); },
              "value of inputGain is not a finite number" },
            { "value no number", [] (const juce::File& f) { return writeText (f, presetText ("Parameters", "loud")); },
              "value of inputGain is not a finite number" },
            { "reference at the very end", [] (const juce::File& f) { return writeText (f, "<Parameters><PARAM id=\"inputGain\" value=\"&#x"); },
              "not a preset" },
            { "ampersand between elements", [] (const juce::File& f) { return writeText (f, "<Parameters>&junk<PARAM id=\"inputGain\" value=\"-3\"/></Parameters>"); },
              "not a preset" },
            { "nesting far too deep", [] (const juce::File& f) {
                 // Every opened element is closed again, so the markup is balanced and only its
                 // depth of 5000 can be refused.
                 return writeText (f, "<Parameters>" + juce::String::repeatedString ("<a>", 5000)
                                          + juce::String::repeatedString ("</a>", 5000) + "</Parameters>");
             },
              "not a preset" },
            { "invalid UTF-8", [] (const juce::File& f) {
                 // The byte FF never occurs in UTF-8. The text is written as raw bytes because
                 // going through a string class could re-encode it, and the - 1 leaves out the
                 // literal's terminating zero.
                 const char bytes[] = "<Parameters><PARAM id=\"inputGain\" value=\"-3\xff\"/></Parameters>";
                 return f.replaceWithData (bytes, sizeof (bytes) - 1);
             },
              "not UTF-8" },
            { "over the size cap", [] (const juce::File& f) {
                 // White space after the root element is legal XML, so the preset stays well
                 // formed and only its size can be the reason for refusal.
                 return writeText (f, presetText ("Parameters", "-3") + juce::String::repeatedString (" ", 70000));
             },
              "larger than" },
            { "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0644) == 0; }, "not a regular file" },
            { "a link to an endless device", [] (const juce::File& f) { return juce::File ("/dev/zero").createSymbolicLink (f, true); }, "not a regular file" },
            { "a folder", [] (const juce::File& f) { return f.createDirectory().wasOk(); }, "not a regular file" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const PresetHome preset;
            // Binds to the members in the order they are declared, so adding or moving a member of
            // PresetHome means changing this line as well.
            const auto& [home, talk, folder] = preset;
            ASSERT_TRUE (c.make (folder.getChildFile ("Bad.preset")));

            const auto out = home.file ("existing.wav");
            const juce::String before = "an output that must survive";
            ASSERT_TRUE (out.replaceWithText (before));

            // With --force the program may overwrite the existing file. That its text survives
            // therefore shows that the preset was refused before any output was written.
            const auto result = runHost ({ "render", talk.getFullPathName(), "--preset", "Bad", "-o", out.getFullPathName(), "--force" },
                                         home.get(), Capture::stderrOnly);
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_TRUE (result.output.contains ("Bad.preset")) << result.output;
            // Only stderr was captured, so the count covers error messages and no ordinary output.
            EXPECT_EQ (messageLines (result.output).size(), 1) << "one message line: " << result.output;
            EXPECT_EQ (out.loadFileAsString(), before);
        }
    }

    TEST (HostPresetOption, AcceptedPresetsRender)
    {
        // Both spellings of the root tag are accepted. The third text adds a comment before the
        // root, single quotes and a character reference: &#45; is the minus sign, so its value
        // reads as -3.
        const juce::String accepted[] {
            presetText ("Parameters", "-3.0"),
            presetText ("parameters", "-3.0"),
            "<?xml version=\"1.0\"?><!-- kept --><Parameters><PARAM id='inputGain' value='&#45;3'/></Parameters>",
        };

        for (const auto& text : accepted)
        {
            SCOPED_TRACE (text);
            const PresetHome preset;
            const auto& [home, talk, folder] = preset;
            ASSERT_TRUE (folder.getChildFile ("Good.preset").replaceWithText (text));

            const auto out = home.file ("out.wav");
            const auto result = runHost ({ "render", talk.getFullPathName(), "--preset", "Good", "-o", out.getFullPathName() }, home.get());
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (out.existsAsFile());
        }
    }

    TEST (HostPresetOption, LoadsAUserPresetByAnyNameThePanelSaves)
    {
        // Names the framework would read as paths: "~x" as a home folder.
        for (const auto* name : { "~x", "~", "Talk ~ night", "-dash", "a.b" })
        {
            SCOPED_TRACE (name);
            const PresetHome preset;
            const auto& [home, talk, folder] = preset;
            // The leading "./" makes the framework treat the name as relative. Without it,
            // "~x.preset" would be taken as an absolute path and the file would land outside the
            // preset folder.
            ASSERT_TRUE (folder.getChildFile ("./" + juce::String (name) + ".preset").replaceWithText (presetText ("Parameters", "-3.0")));

            const auto out = home.file ("out.wav");
            // The name is passed as an argument of its own, so "-dash" has to be read as the value
            // of --preset and not as another option.
            const auto result = runHost ({ "render", talk.getFullPathName(), "--preset", name, "-o", out.getFullPathName() }, home.get());
            EXPECT_EQ (result.exitCode, 0) << result.output;
            EXPECT_TRUE (out.existsAsFile());
        }
    }
}
