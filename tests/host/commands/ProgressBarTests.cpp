#include "HostTestSupport.h"
#include "TestBundle.h"

#include "audiofiles/AudioFiles.h"
#include "signals/SpeechLikeSignal.h"

#include <regex>
#include <string>

namespace
{
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples)
    {
        juce::String error;
        ASSERT_TRUE (QuorlinHost::writeWavFile (file, { samples, 48000.0, 24 }, error)) << error;
    }

    /** The render's command line run by script(1), with its stdout and stderr on a pseudo-terminal. */
    ProcessResult renderOnATerminal (const juce::File& home, const juce::StringArray& args)
    {
        juce::StringArray quoted { "env", "'HOME=" + home.getFullPathName() + "'", "'" QUORLIN_HOST_EXE "'", "render",
                                   "--plugin", "'" + testBundle().getFullPathName() + "'" };

        for (const auto& arg : args)
            quoted.add ("'" + arg + "'");

        return runProcess ({ "script", "-qec", quoted.joinIntoString (" "), "/dev/null" });
    }

    struct Drawn
    {
        int percent;
        std::string rest;
    };

    /** Every state of the bar as drawn, in order. */
    std::vector<Drawn> barsIn (const juce::String& output)
    {
        std::vector<Drawn> bars;
        const std::regex bar (R"(\] +(\d+)%  ([^\r\n\]]*))");
        const auto text = output.toStdString();

        for (auto it = std::sregex_iterator (text.begin(), text.end(), bar); it != std::sregex_iterator(); ++it)
            bars.push_back ({ std::stoi ((*it)[1]), (*it)[2] });

        return bars;
    }

    TEST (RenderProgressBar, CoversEveryPassOfEveryFileAndEstimatesTheTimeLeft)
    {
        // Every pass the render makes: the measure for the voice levelling,
        // the pass it follows, the target's measure, the writing and the
        // lossy output's read-backs and encodings; and several files at once.
        const TemporaryFolder folder;
        juce::StringArray inputs;

        for (int i = 0; i < 3; ++i)
        {
            const auto file = folder.file ("talk" + juce::String (i) + ".wav");
            writeWav (file, QuorlinHost::makeSpeechLike (48000.0, 2, { -30.0f, -12.0f, -24.0f, -14.0f, -34.0f, -16.0f }, 4.0, i + 1));
            inputs.add (file.getFullPathName());
        }

        struct Case
        {
            const char* what;
            juce::StringArray args;
        };
        const Case cases[] {
            { "one file, every pass, to MP3", { inputs[0], "-o", folder.file ("one.mp3").getFullPathName(), "--level-voices", "--target-lufs", "-16" } },
            { "a batch two at a time", { inputs[0], inputs[1], inputs[2], "-o", folder.file ("batch").getFullPathName(), "-j", "2", "--format", "mp3", "--level-voices", "--target-lufs", "-16" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto result = renderOnATerminal (folder.get(), c.args);
            ASSERT_EQ (result.exitCode, 0) << result.output;
            const auto bars = barsIn (result.output);
            ASSERT_GE (bars.size(), 10u) << result.output;

            // 100% only once every pass of every file is over: in the bar
            // drawn last, which says it is done, and in no bar before it.
            EXPECT_EQ (bars.back().percent, 100) << result.output;
            EXPECT_NE (bars.back().rest.find ("done"), std::string::npos) << result.output;
            auto previous = 0, distinct = 0;

            for (size_t i = 0; i + 1 < bars.size(); ++i)
            {
                EXPECT_LT (bars[i].percent, 100) << "bar " << i << " of " << bars.size() << ":\n"
                                                 << result.output;
                EXPECT_GE (bars[i].percent, previous) << result.output;
                distinct += bars[i].percent != previous ? 1 : 0;
                previous = bars[i].percent;
            }

            EXPECT_GE (distinct, 10) << "it moves in small steps:\n"
                                     << result.output;

            // The elapsed time in every bar, and an estimate of the time left.
            const std::regex clock (R"(^\d+:\d\d)");
            auto estimates = 0;

            for (const auto& drawn : bars)
            {
                EXPECT_TRUE (std::regex_search (drawn.rest, clock)) << drawn.rest;
                EXPECT_LE (std::string ("  [........................] 100%  ").size() + drawn.rest.size(), 79u)
                    << "fits a terminal of 80 columns: " << drawn.rest;
                estimates += drawn.rest.find (" left") != std::string::npos ? 1 : 0;
            }

            EXPECT_GT (estimates, 0) << result.output;

            if (c.args.contains ("-j"))
            {
                EXPECT_TRUE (result.output.contains ("3/3 files")) << result.output;
            }
        }
    }

    TEST (RenderProgressBar, NothingOfItOffATerminalOrWhenQuiet)
    {
        const TemporaryFolder folder;
        writeWav (folder.file ("talk.wav"), QuorlinHost::makeSpeechLike (48000.0, 2, { -20.0f }, 1.0, 2));
        const auto in = folder.file ("talk.wav").getFullPathName();

        // The standard error to a pipe: no bar, the messages alone.
        const auto piped = runHost ({ "render", in, "-o", folder.file ("piped.wav").getFullPathName() }, folder.get(), Capture::stderrOnly);
        ASSERT_EQ (piped.exitCode, 0) << piped.output;
        EXPECT_FALSE (piped.output.contains ("%")) << piped.output;
        EXPECT_FALSE (piped.output.containsChar ('\r')) << piped.output;

        // Quiet on a terminal: no bar and no text report.
        const auto quiet = renderOnATerminal (folder.get(), { in, "-o", folder.file ("quiet.wav").getFullPathName(), "-q" });
        ASSERT_EQ (quiet.exitCode, 0) << quiet.output;
        EXPECT_FALSE (quiet.output.contains ("%")) << quiet.output;
        EXPECT_FALSE (quiet.output.contains ("after:")) << quiet.output;
        EXPECT_TRUE (folder.file ("quiet.wav").existsAsFile());

        // Quiet with --json: the JSON still, since a script asked for it.
        const auto json = runHost ({ "render", in, "-o", folder.file ("json.wav").getFullPathName(), "--quiet", "--json" }, folder.get(),
                                   Capture::stdoutOnly);
        ASSERT_EQ (json.exitCode, 0) << json.output;
        EXPECT_TRUE (juce::JSON::parse (json.output)["after"].isObject()) << json.output;
    }
}
