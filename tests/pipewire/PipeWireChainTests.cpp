#include <gtest/gtest.h>

#include "ChainRecording.h"
#include "helpers/MovingLevelSignal.h"
#include "helpers/TempHome.h"
#include "ladspa/LinkedProcessor.h"

#include <iostream>

// The plug-in in filter chains of a real, private sound server: a generated
// recording played into the chain, what comes out recorded, lined up with the
// processor's offline render and compared frame by frame.

namespace
{
    constexpr double rate = 48000.0;
    constexpr size_t quantum = 1024;

    // PipeWire hands the chain 32-bit floats and takes them back unchanged:
    // what the chain plays is the render, to the last bits of rounding.
    constexpr double tolerance = 1.0e-6;

    // Three seconds of programme and half a second of silence after it, so
    // the player's last, shorter buffer holds only silence. The programme's
    // frames and its delayed end are compared.
    constexpr size_t programmeFrames = 3 * 48000;
    constexpr size_t comparedFrames = programmeFrames + 2 * quantum;

    Planar programmeWithTail()
    {
        auto audio = movingLevelSignal (rate, 3.0);

        for (auto& channel : audio)
            channel.resize (programmeFrames + 24000, 0.0f);

        return audio;
    }

    /** A chain of one plug-in node, written to a configuration fragment. */
    juce::File writeChain (const juce::File& folder, const std::string& node)
    {
        const auto file = folder.getChildFile ("quorlin-chain.conf");
        file.replaceWithText (R"(context.modules = [
    { name = libpipewire-module-filter-chain
        args = {
            node.description = "Quorlin test chain"
            filter.graph = { nodes = [ )"
                              + node + R"( ] }
            audio.channels = 2
            audio.position = [ FL FR ]
            capture.props = { node.name = "quorlin-test.input" media.class = Audio/Sink }
            playback.props = { node.name = "quorlin-test.output" media.class = Audio/Source }
        }
    }
]
)");
        return file;
    }

    /** The input rendered offline in the server's blocks, after `leadIn`
        frames of silence: settings applied before preparing, `later` applied
        from frame `from` of the input on. Only the input's frames are kept. */
    Planar offlineRender (const Planar& input, size_t leadIn, const std::vector<ControlSetting>& settings,
                          const std::vector<ControlSetting>& later = {}, size_t from = 0)
    {
        LinkedProcessor linked (rate, settings);
        Planar head (2), tail (2);
        const auto split = leadIn + (later.empty() ? input[0].size() : from);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            auto& whole = head[ch];
            whole.assign (leadIn, 0.0f);
            whole.insert (whole.end(), input[ch].begin(), input[ch].end());
            tail[ch].assign (whole.begin() + (long) split, whole.end());
            whole.resize (split);
        }

        auto output = linked.render (head, quantum);
        linked.apply (later);

        if (! tail[0].empty())
        {
            const auto rest = linked.render (tail, quantum);

            for (size_t ch = 0; ch < 2; ++ch)
                output[ch].insert (output[ch].end(), rest[ch].begin(), rest[ch].end());
        }

        for (auto& channel : output)
            channel.erase (channel.begin(), channel.begin() + (long) leadIn);

        return output;
    }

    /** The chain runs from the moment its output is linked to the recorder
        and levels silence until the player's first frame arrives, so the
        recording starts with that lead-in, and the render is given the same:
        the lag the alignment finds, or a block or more longer where the
        chain ran before the recorder did. */
    Comparison compareWithLeadIn (const ChainRecording& recording, const Planar& input,
                                  const std::vector<ControlSetting>& settings,
                                  const std::vector<ControlSetting>& later = {}, size_t from = 0)
    {
        const auto aligned = compareAligned (recording.audio, offlineRender (input, 0, settings), tolerance, comparedFrames);
        Comparison best;

        for (size_t extra = 0; extra <= 4 * quantum && best.maxError > tolerance; extra += quantum)
        {
            const auto leadIn = (size_t) aligned.lag + extra;
            auto candidate = compareAt (recording.audio, offlineRender (input, leadIn, settings, later, from),
                                        aligned.lag, tolerance, comparedFrames);
            candidate.leadIn = leadIn;

            // The longest stretch played as rendered wins.
            const auto reach = [] (const Comparison& c) { return c.firstDifference < 0 ? (long) c.frames : c.firstDifference; };

            if (extra == 0 || reach (candidate) > reach (best))
                best = candidate;
        }

        return best;
    }

    void report (const std::string& what, const Comparison& c)
    {
        std::cout << what << ": " << c.describe() << std::endl;
    }

    class PipeWireChains : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            setenv ("LV2_PATH", QUORLIN_LV2_PATH, 1);
            setenv ("LADSPA_PATH", QUORLIN_LADSPA_PATH, 1);
        }

        void expectRenderPlayed (const char* what, const Comparison& comparison)
        {
            report (what, comparison);
            EXPECT_EQ (comparison.frames, comparedFrames);
            EXPECT_LE (comparison.maxError, tolerance) << comparison.describe();
        }

        TempHome home;
        const Planar input = programmeWithTail();
    };

    TEST_F (PipeWireChains, TheLV2AtItsDefaultsLevelsAsTheOfflineRender)
    {
        const auto chain = writeChain (home.getFolder(), R"({ type = lv2 name = quorlin plugin = ")" QUORLIN_LV2_URI R"(" })");
        const auto recording = playThroughChain (chain, "quorlin-test.input", "quorlin-test.output", input);
        ASSERT_TRUE (recording.ok) << recording.messages;

        expectRenderPlayed ("LV2 at its defaults", compareWithLeadIn (recording, input, {}));
    }

    TEST_F (PipeWireChains, TheLADSPATakesItsSettingsFromTheChain)
    {
        const auto chain = writeChain (home.getFolder(), R"({ type = ladspa name = quorlin plugin = quorlin label = quorlin
            control = { "lookahead" = 6.5 "sensitivity" = 8 "inputGain" = -4.5 "outputVolume" = 2.5 } })");
        const auto recording = playThroughChain (chain, "quorlin-test.input", "quorlin-test.output", input);
        ASSERT_TRUE (recording.ok) << recording.messages;

        const std::vector<ControlSetting> settings { { "lookahead", 6.5f },
                                                     { "sensitivity", 8.0f },
                                                     { "inputGain", -4.5f },
                                                     { "outputVolume", 2.5f } };
        expectRenderPlayed ("LADSPA with settings from control = { }", compareWithLeadIn (recording, input, settings));

        // Against the defaults it is plainly different: the settings arrived.
        const auto atDefaults = compareWithLeadIn (recording, input, {});
        EXPECT_GT (atDefaults.maxError, 0.01) << atDefaults.describe();
    }

    TEST_F (PipeWireChains, TheLADSPASettingsChangeWhileItPlays)
    {
        const auto chain = writeChain (home.getFolder(), R"({ type = ladspa name = quorlin plugin = quorlin label = quorlin
            control = { "outputVolume" = 2.0 } })");
        const auto recording = playThroughChain (chain, "quorlin-test.input", "quorlin-test.output", input,
                                                 { "1.2", "s", "quorlin-test.input", "Props",
                                                   R"({ params = [ "quorlin:outputVolume" -6.0 "quorlin:sensitivity" 3 ] })" });
        ASSERT_TRUE (recording.ok) << recording.messages;

        const std::vector<ControlSetting> before { { "outputVolume", 2.0f } };
        const std::vector<ControlSetting> after { { "outputVolume", -6.0f }, { "sensitivity", 3.0f } };

        // Up to the change the recording is the render at the first settings:
        // its first difference is where the change took effect, or just after.
        const auto unchanged = compareWithLeadIn (recording, input, before);
        ASSERT_GT (unchanged.firstDifference, 0) << "the change did not arrive: " << unchanged.describe();
        ASSERT_LT (unchanged.firstDifference, (long) comparedFrames - 4800) << "the change came too late";

        Comparison best;
        size_t boundary = 0;

        for (long k = unchanged.firstDifference; k >= 0 && k > unchanged.firstDifference - (long) (2 * quantum); --k)
        {
            const auto candidate = compareAt (recording.audio, offlineRender (input, unchanged.leadIn, before, after, (size_t) k),
                                              unchanged.lag, tolerance, comparedFrames);

            if (candidate.maxError < best.maxError)
            {
                best = candidate;
                best.leadIn = unchanged.leadIn;
                boundary = (size_t) k;
            }

            if (best.maxError <= tolerance)
                break;
        }

        std::cout << "The change took effect at frame " << boundary << " of the input, "
                  << (boundary + unchanged.leadIn) % quantum << " frames into a block of the chain" << std::endl;
        expectRenderPlayed ("LADSPA changed while running", best);
        EXPECT_EQ ((boundary + unchanged.leadIn) % quantum, 0u) << "a change inside a block";
    }

    /** The controls of the shipped configuration's plug-in node. */
    std::vector<ControlSetting> controlsOf (const juce::String& config)
    {
        const auto block = config.fromFirstOccurrenceOf ("control = {", false, false).upToFirstOccurrenceOf ("}", false, false);
        std::vector<ControlSetting> settings;

        for (const auto& line : juce::StringArray::fromLines (block))
        {
            const auto id = line.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

            if (id.isNotEmpty() && value.isNotEmpty())
                settings.push_back ({ id.toStdString(), value.getFloatValue() });
        }

        return settings;
    }

    TEST_F (PipeWireChains, TheShippedMicrophoneChainLevelsWhatItCaptures)
    {
        const juce::File shipped (QUORLIN_MICROPHONE_CONF);
        const auto settings = controlsOf (shipped.loadFileAsString());
        ASSERT_EQ (settings.size(), 4u);

        // The configuration as shipped; the player stands in for the
        // microphone a session manager would link to the chain's capture.
        const auto recording = playThroughChain (shipped, "capture.quorlin_microphone", "quorlin_microphone", input);
        ASSERT_TRUE (recording.ok) << recording.messages;

        expectRenderPlayed ("The shipped microphone chain", compareWithLeadIn (recording, input, settings));
    }

    TEST_F (PipeWireChains, TheInstalledMicrophoneChainFindsTheModuleByItsPath)
    {
        // As the install command writes it: the module by its full path, and
        // no LADSPA_PATH, as a desktop's sound server runs. The path holds
        // what the file's syntax and a shell's tools could misread.
        const auto folder = home.getFolder().getChildFile ("odd & | \" \\ $(name)");
        ASSERT_TRUE (folder.createDirectory());
        const auto module = folder.getChildFile ("quorlin.so");
        ASSERT_TRUE (juce::File (QUORLIN_LADSPA_MODULE).copyFileTo (module));

        const auto installed = home.getFolder().getChildFile ("quorlin-microphone.conf");
        ASSERT_TRUE (runProgram ({ "/bin/bash", QUORLIN_MICROPHONE_CHAIN, module.getFullPathName().toStdString() }, installed));
        const auto quoted = module.getFullPathName().replace ("\\", "\\\\").replace ("\"", "\\\"");
        EXPECT_TRUE (installed.loadFileAsString().contains ("plugin = \"" + quoted + "\"")) << installed.loadFileAsString();
        unsetenv ("LADSPA_PATH");

        const auto settings = controlsOf (installed.loadFileAsString());
        ASSERT_EQ (settings.size(), 4u);
        const auto recording = playThroughChain (installed, "capture.quorlin_microphone", "quorlin_microphone", input);
        ASSERT_TRUE (recording.ok) << recording.messages;

        expectRenderPlayed ("The installed microphone chain", compareWithLeadIn (recording, input, settings));
    }

    TEST_F (PipeWireChains, TheChainRefusesAPathWithANewlineAndPrintsNothing)
    {
        const auto printed = home.getFolder().getChildFile ("printed.conf");
        EXPECT_FALSE (runProgram ({ "/bin/bash", QUORLIN_MICROPHONE_CHAIN, "/tmp/two\nlines/quorlin.so" }, printed));
        EXPECT_FALSE (printed.loadFileAsString().contains ("context.modules"));
    }

    /** The package's command run on its example, in the test's home folder,
        with the module by the build's path; true when it succeeds. */
    bool runMicrophoneCommand (const std::vector<std::string>& arguments, const juce::File& log)
    {
        std::vector<std::string> command { "/bin/bash", QUORLIN_MICROPHONE_COMMAND };
        command.insert (command.end(), arguments.begin(), arguments.end());
        return runProgram (command, log);
    }

    class MicrophoneCommand : public PipeWireChains
    {
    protected:
        void SetUp() override
        {
            PipeWireChains::SetUp();
            setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
            setenv ("QUORLIN_MICROPHONE_EXAMPLE", QUORLIN_PACKAGE_MICROPHONE_EXAMPLE, 1);
            // As a desktop's sound server runs: the chain names its module.
            unsetenv ("LADSPA_PATH");
        }

        void TearDown() override
        {
            unsetenv ("XDG_CONFIG_HOME");
            unsetenv ("QUORLIN_MICROPHONE_EXAMPLE");
        }

        juce::File enable (const std::vector<std::string>& more = { "--source", "quorlin-test.microphone" })
        {
            std::vector<std::string> arguments { "enable", "--module", QUORLIN_LADSPA_MODULE };
            arguments.insert (arguments.end(), more.begin(), more.end());
            EXPECT_TRUE (runMicrophoneCommand (arguments, log)) << log.loadFileAsString();
            return installed;
        }

        juce::String run (const std::vector<std::string>& arguments)
        {
            EXPECT_TRUE (runMicrophoneCommand (arguments, log)) << log.loadFileAsString();
            return log.loadFileAsString();
        }

        const juce::File config = home.getFolder().getChildFile ("config");
        const juce::File installed = config.getChildFile ("pipewire/pipewire.conf.d/quorlin-microphone.conf");
        const juce::File log = home.getFolder().getChildFile ("command.log");
    };

    TEST_F (MicrophoneCommand, ItsChainLevelsAsTheRenderAndDelaysByTheReportedLatency)
    {
        const auto chain = enable();
        ASSERT_TRUE (chain.existsAsFile());
        const auto text = chain.loadFileAsString();
        EXPECT_TRUE (text.contains ("target.object = \"quorlin-test.microphone\"")) << text;
        EXPECT_TRUE (text.contains ("plugin = \"" QUORLIN_LADSPA_MODULE "\"")) << text;
        EXPECT_TRUE (log.loadFileAsString().contains ("restart")) << "no word of restarting the server";

        const auto settings = controlsOf (text);
        ASSERT_EQ (settings.size(), 4u);
        const auto recording = playThroughChain (chain, "capture.quorlin_microphone", "quorlin_microphone", input);
        ASSERT_TRUE (recording.ok) << recording.messages;

        const auto played = compareWithLeadIn (recording, input, settings);
        expectRenderPlayed ("The enabled microphone chain", played);

        // The chain delays what it captures by the latency the plug-in
        // reports (its LADSPA latency port): the recording lines up with the
        // raw input that much later than with the render, which holds the
        // delay itself.
        const LinkedProcessor linked (rate, settings);
        const auto raw = compareAligned (recording.audio, input, 1.0, comparedFrames);
        const auto delay = raw.lag - played.lag;
        std::cout << "The chain delays by " << delay << " frames (" << 1000.0 * (double) delay / rate
                  << " ms); the plug-in reports " << linked.latency() << " frames" << std::endl;
        EXPECT_EQ (delay, (long) linked.latency());
        EXPECT_EQ (linked.latency(), 480);
    }

    TEST_F (MicrophoneCommand, ItsChainKeepsToItsMicrophoneWhenASecondSourceAppears)
    {
        if (std::string (QUORLIN_WIREPLUMBER).empty())
            GTEST_SKIP() << "no session manager (Debian package wireplumber)";

        const auto chain = enable();
        const auto check = home.getFolder().getChildFile ("pinned.log");
        const auto pinned = runProgram ({ "/bin/bash", QUORLIN_CHECK_PINNED_INPUT, chain.getFullPathName().toStdString(), "pinned" }, check);
        std::cout << check.loadFileAsString() << std::endl;
        EXPECT_TRUE (pinned);

        // The same chain without a pin follows the new default: the session
        // manager here moves what it may.
        const auto unpinned = home.getFolder().getChildFile ("unpinned.conf");
        ASSERT_TRUE (runMicrophoneCommand ({ "print", "--module", QUORLIN_LADSPA_MODULE }, unpinned));
        EXPECT_FALSE (unpinned.loadFileAsString().contains ("target.object ="));
        EXPECT_TRUE (runProgram ({ "/bin/bash", QUORLIN_CHECK_PINNED_INPUT, unpinned.getFullPathName().toStdString(), "follows" }, check))
            << check.loadFileAsString();
    }

    TEST_F (MicrophoneCommand, EnablePinsTheDefaultInputWhenGivenNoSource)
    {
        if (std::string (QUORLIN_WIREPLUMBER).empty())
            GTEST_SKIP() << "no session manager (Debian package wireplumber)";

        // A server with a microphone as its default input and no chain yet.
        const auto empty = home.getFolder().getChildFile ("none.conf");
        ASSERT_TRUE (empty.replaceWithText ("# no chain\n"));
        EXPECT_TRUE (runProgram ({ "/bin/bash", QUORLIN_CHECK_PINNED_INPUT, empty.getFullPathName().toStdString(), "default",
                                   "/bin/bash", QUORLIN_MICROPHONE_COMMAND, "enable", "--module", QUORLIN_LADSPA_MODULE },
                                 log))
            << log.loadFileAsString();
        EXPECT_TRUE (installed.loadFileAsString().contains ("target.object = \"quorlin-test.microphone\""))
            << installed.loadFileAsString();
        EXPECT_TRUE (log.loadFileAsString().contains ("It captures quorlin-test.microphone")) << log.loadFileAsString();
    }

    TEST_F (MicrophoneCommand, StatusNamesThePinnedSourceAndDisableRemovesTheChain)
    {
        EXPECT_TRUE (run ({ "status" }).startsWith ("disabled"));
        enable();
        const auto status = run ({ "status" });
        EXPECT_TRUE (status.contains ("enabled: " + installed.getFullPathName())) << status;
        EXPECT_TRUE (status.contains ("captures: quorlin-test.microphone")) << status;

        // Enabled again, with another source: one chain, the new source.
        enable ({ "--source", "quorlin-test.other" });
        EXPECT_TRUE (run ({ "status" }).contains ("captures: quorlin-test.other"));
        EXPECT_EQ (config.getChildFile ("pipewire/pipewire.conf.d").getNumberOfChildFiles (juce::File::findFiles), 1);

        EXPECT_TRUE (run ({ "disable" }).contains ("restart"));
        EXPECT_FALSE (installed.exists());
        EXPECT_TRUE (run ({ "status" }).startsWith ("disabled"));
    }

    TEST_F (MicrophoneCommand, RefusesNamesTheFileCannotHoldAndWritesNothing)
    {
        const struct
        {
            std::string source, module, message;
        } cases[] {
            { "quorlin-test.microphone", "/tmp/a\nb/quorlin.so", "control character" },
            { "two\nlines", QUORLIN_LADSPA_MODULE, "control character" },
            { "quorlin_microphone", QUORLIN_LADSPA_MODULE, "its own output" },
            { "quorlin-test.microphone", "relative/quorlin.so", "full path" },
            { "quorlin-test.microphone", "/nonexistent/quorlin.so", "no module" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.source + " " + c.module);
            EXPECT_FALSE (runMicrophoneCommand ({ "enable", "--source", c.source, "--module", c.module }, log));
            EXPECT_TRUE (log.loadFileAsString().contains (c.message)) << log.loadFileAsString();
            EXPECT_FALSE (installed.exists());
        }
    }
}
