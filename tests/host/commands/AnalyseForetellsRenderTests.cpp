#include "Conversation.h"
#include "HostTestSupport.h"

#include "audiofiles/AudioFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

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
        EXPECT_EQ (result.exitCode, 0) << args.joinIntoString (" ") << "\n"
                                       << result.output;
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

        // Every option set on one of the conversations in turn, and the
        // levelling alone on each: the passes differ by the options, the
        // plan by the conversation.
        std::vector<std::pair<juce::File, juce::StringArray>> runs;

        for (size_t i = 0; i < optionSets.size(); ++i)
            runs.push_back ({ inputs[i % std::size (inputs)], optionSets[i] });

        for (size_t i = 1; i < std::size (inputs); ++i)
            runs.push_back ({ inputs[i], optionSets.front() });

        for (const auto& [input, options] : runs)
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

        // In words: what render would give, then the named targets, said to
        // judge the file as it is.
        const auto text = runHost ({ "analyse", inputs[0].getFullPathName(), "--level-voices", "--target-lufs", "-16" }, folder.get(),
                                   Capture::stdoutOnly);
        EXPECT_EQ (text.exitCode, 0) << text.output;
        EXPECT_TRUE (text.output.contains ("\n  render would give: -16.0 LUFS")) << text.output;
        EXPECT_TRUE (text.output.contains ("\n  the file as it is:\n  podcast ")) << text.output;
    }
}

namespace
{
    // The talkers analyse names are the turns grouped by level, as the voice
    // levelling tells talkers apart: one for each voice more than 6 dB from
    // the others, each with the gain that brings it toward the loud speech.
    // The development set's voices and rhythms are the levelling's own; the
    // held-out set's (other prompts, languages, pitches, a louder room,
    // plucked music) were never looked at while grouping was chosen.
    TEST (Analyse, NamesTheTalkersAndTheirGains)
    {
        const Voice german { false, "de", 30, -20.0 }, spanish { false, "es", 50, -20.0 }, loudRecorded { true, "", -400, -20.0 };
        const auto heldOutRecorded = [] (double level) { return Voice { true, "", 150, level }; };
        const auto quietFrench = [] (double level) { return Voice { false, "fr+f2", 55, level }; };
        const auto quietBritish = [] (double level) { return Voice { false, "en-gb", 45, level }; };
        const Rhythm longPhrases { 4, 1, 5, { 0.8, 1.2 }, { 1.0, 1.6 }, 0.25 };
        const Rhythm heldOutPhrases { 8, 2, 3, { 0.5, 1.3 }, { 0.5, 1.3 }, 0.18 };
        const Rhythm heldOutRapid { 12, 1, 2, { 0.15, 0.45 }, { 0.15, 0.45 }, 0.2 };
        Scene room;
        room.roomNoiseDbfs = -55.0;
        room.words = Scene::Words::heldOut;
        room.music = Scene::Music::pluckedMelody;
        auto music = room;
        music.musicIntroSeconds = music.musicOutroSeconds = 8.0;
        music.fanSeconds = 4.0;

        struct Case
        {
            const char* what;
            std::vector<Voice> voices;
            Rhythm rhythm;
            Scene scene;
            int talkers;
            bool heldOut;
        };
        const std::vector<Case> cases {
            { "long phrases, 22 dB", { loudSynthetic, quietRecorded (-42.0) }, longPhrases, {}, 2, false },
            { "phrase by phrase, 24 dB", { loudSynthetic, quietSynthetic (-44.0) }, phraseByPhrase, {}, 2, false },
            { "rapid turns, 20 dB", { loudSynthetic, quietRecorded (-40.0) }, rapidTurns, {}, 2, false },
            { "three talkers, 0, -11, -22 dB", { loudSynthetic, quietRecorded (-31.0), quietSynthetic (-42.0) }, phraseByPhrase, {}, 3, false },
            { "music and a fan, 22 dB", { loudSynthetic, quietRecorded (-42.0) }, phraseByPhrase, musicAndFan(), 2, false },
            { "within 2 dB", { loudSynthetic, quietRecorded (-21.5) }, phraseByPhrase, {}, 1, false },
            { "long phrases, French, 21 dB", { loudRecorded, quietFrench (-41.0) }, longPhrases, room, 2, true },
            { "phrase by phrase, British, 20 dB", { spanish, quietBritish (-40.0) }, heldOutPhrases, room, 2, true },
            { "rapid turns, recorded, 20 dB", { spanish, heldOutRecorded (-40.0) }, heldOutRapid, room, 2, true },
            { "three talkers, 0, -10, -21 dB", { german, heldOutRecorded (-30.0), quietBritish (-41.0) }, heldOutPhrases, room, 3, true },
            { "plucked music and a fan, 22 dB", { german, heldOutRecorded (-42.0) }, heldOutPhrases, music, 2, true },
            { "within 2 dB, British", { loudRecorded, quietBritish (-21.0) }, heldOutPhrases, room, 1, true },
        };

        const TemporaryFolder folder;
        auto seed = 11;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto input = writeConversation (folder, c.voices, c.rhythm, c.scene, seed++);
            const auto report = runJson ({ "analyse", input.getFullPathName(), "--json", "--level-voices" }, folder);
            const auto* talkers = report["talkers"].getArray();
            ASSERT_NE (talkers, nullptr) << juce::JSON::toString (report, true);

            std::cout << (c.heldOut ? "held out  " : "development  ") << juce::String (c.what).paddedRight (' ', 36) << "talkers " << talkers->size()
                      << " of " << c.talkers << ":";

            for (const auto& t : *talkers)
                std::cout << "  " << juce::String ((double) t["loudnessLufs"], 1) << " LUFS " << juce::String ((double) t["gainDb"], 1)
                          << " dB (" << (int) t["turns"] << " turns)";

            std::cout << std::endl;
            ASSERT_EQ ((int) talkers->size(), c.talkers) << juce::JSON::toString (report, true);

            // Loudest first, as the voices are given; each as far below the
            // first as its voice was set, and after its gain as near it as the
            // levelling's dead band leaves it.
            const auto& loudest = talkers->getReference (0);

            for (int t = 1; t < c.talkers; ++t)
            {
                const auto& talker = talkers->getReference (t);
                const auto setApart = c.voices[0].levelDbfs - c.voices[(size_t) t].levelDbfs;
                const auto foundApart = (double) loudest["loudnessLufs"] - (double) talker["loudnessLufs"];
                EXPECT_NEAR (foundApart, setApart, 3.0) << juce::JSON::toString (report, true);
                EXPECT_NEAR ((double) talker["loudnessLufs"] + (double) talker["gainDb"],
                             (double) loudest["loudnessLufs"] + (double) loudest["gainDb"], 3.0)
                    << juce::JSON::toString (report, true);
            }
        }
    }
}
