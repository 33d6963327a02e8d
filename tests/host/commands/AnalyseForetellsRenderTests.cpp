#include "Conversation.h"
#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace
{
    const Voice loudSynthetic { false, "en-us", 40, -20.0 };
    Voice quietRecorded (double level) { return { true, "", 0, level }; }
    Voice quietSynthetic (double level) { return { false, "en+f3", 60, level }; }

    const Rhythm phraseByPhrase { 8, 2, 2, { 0.6, 1.5 }, { 0.6, 1.5 }, 0.2 };
    const Rhythm rapidTurns { 12, 1, 2, { 0.1, 0.5 }, { 0.1, 0.5 }, 0.2 };

    Scene musicAndFan()
    {
        Scene scene;
        scene.musicIntroSeconds = scene.musicOutroSeconds = 6.0;
        scene.fanSeconds = 5.0;
        return scene;
    }

    /** The conversation written as a 24-bit WAV in the folder. */
    juce::File writeConversation (const TemporaryFolder& folder, const std::vector<Voice>& voices, const Rhythm& rhythm, const Scene& scene,
                                  int seed)
    {
        const auto conversation = makeConversation (folder.get(), voices, rhythm, scene, seed);
        const auto input = folder.file ("conversation-" + juce::String (seed) + ".wav");
        juce::String error;
        EXPECT_TRUE (QuorlinHost::writeWavFile (input, { conversation.samples, conversation.sampleRate, 24 }, error)) << error;
        return input;
    }

    juce::var runJson (const juce::StringArray& args, const TemporaryFolder& folder)
    {
        const auto result = runHost (args, folder.get(), Capture::stdoutOnly);
        EXPECT_EQ (result.exitCode, 0) << args.joinIntoString (" ") << "\n" << result.output;
        return juce::JSON::parse (result.output);
    }

    // What analyse says a render would do is what render then does: the same
    // passes (the voice levelling's curve fitted to the plug-in's answer, the
    // target's gain, the limiter, the gain's correction), nothing written.
    TEST (Analyse, ForetellsRendersGainsAndLoudness)
    {
        const TemporaryFolder folder;
        const std::vector<juce::StringArray> optionSets {
            { "--level-voices" },
            { "--level-voices", "--target-lufs", "-16" },
            { "--level-voices", "--pre-gain", "auto", "--target-lufs", "ebu-r128" },
            { "--target-lufs", "-14", "--max-true-peak", "-2" },
            { "--level-voices", "--set", "sensitivity=8", "--pre-gain", "-3" },
        };
        const juce::File inputs[] {
            writeConversation (folder, { loudSynthetic, quietRecorded (-42.0) }, phraseByPhrase, {}, 1),
            writeConversation (folder, { loudSynthetic, quietRecorded (-31.0), quietSynthetic (-42.0) }, rapidTurns, {}, 2),
            writeConversation (folder, { loudSynthetic, quietRecorded (-42.0) }, phraseByPhrase, musicAndFan(), 3),
        };

        for (const auto& input : inputs)
        {
            for (const auto& options : optionSets)
            {
                SCOPED_TRACE ((input.getFileName() + " " + options.joinIntoString (" ")).toStdString());
                const auto output = folder.file ("rendered.wav");
                juce::StringArray render { "render", input.getFullPathName(), "-o", output.getFullPathName(), "--force", "--json" };
                juce::StringArray analyse { "analyse", input.getFullPathName(), "--json" };
                render.addArray (options);
                analyse.addArray (options);

                const auto rendered = runJson (render, folder);
                const auto filesBefore = folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).size();
                const auto foretold = runJson (analyse, folder);
                EXPECT_EQ (folder.get().findChildFiles (juce::File::findFilesAndDirectories, true).size(), filesBefore) << "nothing written";

                const auto near = [&] (const juce::var& analysed, const juce::var& renderFigure, const char* what) {
                    EXPECT_NEAR ((double) analysed, (double) renderFigure, 0.1) << what << "\nanalyse: " << juce::JSON::toString (foretold, true)
                                                                                << "\nrender:  " << juce::JSON::toString (rendered, true);
                };

                near (foretold["integratedLufs"], rendered["before"]["integratedLufs"], "loudness as read");
                near (foretold["truePeakDbtp"], rendered["before"]["truePeakDbtp"], "true peak as read");
                near (foretold["preGainDb"], rendered["preGainDb"], "pre-gain");
                near (foretold["after"]["integratedLufs"], rendered["after"]["integratedLufs"], "output loudness");
                near (foretold["after"]["rangeLu"], rendered["after"]["rangeLu"], "output range");
                near (foretold["after"]["truePeakDbtp"], rendered["after"]["truePeakDbtp"], "output true peak");

                if (options.contains ("--target-lufs"))
                    near (foretold["gainDb"], rendered["gainDb"], "target gain");
                else
                    EXPECT_TRUE (foretold["gainDb"].isVoid()) << juce::JSON::toString (foretold, true);

                if (options.contains ("--level-voices"))
                {
                    near (foretold["levelVoicesDb"]["min"], rendered["levelVoicesDb"]["min"], "lowest voice gain");
                    near (foretold["levelVoicesDb"]["max"], rendered["levelVoicesDb"]["max"], "highest voice gain");
                }
                else
                {
                    EXPECT_TRUE (foretold["levelVoicesDb"].isVoid()) << juce::JSON::toString (foretold, true);
                    EXPECT_TRUE (foretold["talkers"].isVoid()) << juce::JSON::toString (foretold, true);
                }
            }
        }
    }
}
