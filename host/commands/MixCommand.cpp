#include "MixCommand.h"

#include "CommandSupport.h"
#include "OptionValues.h"
#include "ProgressBar.h"
#include "ReportFigures.h"

#include "audiofiles/AudioFiles.h"
#include "audiofiles/FileIdentity.h"
#include "audiofiles/OutputFormats.h"
#include "audiofiles/PartFile.h"
#include "mixing/MixPlan.h"
#include "render/RenderBatch.h"
#include "render/TargetTolerance.h"
#include "text/NumberText.h"
#include "text/MessageText.h"

#include <cmath>
#include <iostream>

namespace
{
    struct MixOptions
    {
        juce::File bundle;
        juce::StringArray settings;
        juce::String preset;
        QuorlinHost::MixPlan plan;
        bool json = false, force = false, quiet = false;
    };

    juce::File fileNamed (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    /** --music FILE[@SECONDS]: the start is what follows the last @, when it is a number. */
    bool parseMusic (const juce::StringArray& given, MixOptions& options, juce::String& error)
    {
        for (const auto& text : given)
        {
            QuorlinHost::MixPlan::Input input;
            const auto at = text.lastIndexOfChar ('@');
            const auto start = at > 0 ? QuorlinHost::parseDecimal (text.substring (at + 1)) : std::nullopt;

            if (start.has_value() && (*start < 0.0 || *start > 86400.0))
            {
                error = "--music " + text + ": the start must be from 0 to 86400 (seconds)";
                return false;
            }

            input.file = fileNamed (start.has_value() ? text.substring (0, at) : text);
            input.offsetSeconds = start.value_or (0.0);
            options.plan.music.push_back (input);
        }

        return true;
    }

    /** --offset FILE=SECONDS, for a speech track named as on the command line. */
    bool parseOffsets (const juce::StringArray& given, MixOptions& options, juce::String& error)
    {
        for (const auto& text : given)
        {
            const auto equals = text.lastIndexOfChar ('=');
            const auto seconds = equals > 0 ? QuorlinHost::parseDecimal (text.substring (equals + 1)) : std::nullopt;

            if (! seconds.has_value() || *seconds < 0.0 || *seconds > 86400.0)
            {
                error = "--offset needs FILE=SECONDS with seconds from 0 to 86400, got \"" + QuorlinHost::quotedValue (text) + "\"";
                return false;
            }

            const auto file = fileNamed (text.substring (0, equals));
            auto found = false;

            for (auto& input : options.plan.speech)
                if (input.file == file || QuorlinHost::isSameFile (input.file, file))
                {
                    input.offsetSeconds = *seconds;
                    found = true;
                }

            if (! found)
            {
                error = "--offset " + text + ": " + file.getFullPathName() + " is not one of the speech tracks";
                return false;
            }
        }

        return true;
    }

    bool parseLevels (Arguments& args, MixOptions& options, juce::String& error)
    {
        std::optional<double> spill, duck, musicLevel, rate;
        auto& plan = options.plan;

        if (! takeTarget (args, plan.render.targetLufs, plan.render.maxTruePeakDbtp, error)
            || ! takeDecimal (args, "--spill", 6.0, 60.0, "a gain from 6 to 60 (dB)", spill, error)
            || ! takeDecimal (args, "--duck", 0.0, 40.0, "a gain from 0 to 40 (dB)", duck, error)
            || ! takeDecimal (args, "--music-level", -30.0, 10.0, "a level from -30 to +10 (LU against the speech)", musicLevel, error)
            || ! takeDecimal (args, "--rate", 8000.0, 192000.0, "a sample rate from 8000 to 192000 (Hz)", rate, error))
            return false;

        plan.spillDb = spill.value_or (plan.spillDb);
        plan.duckDb = duck.value_or (plan.duckDb);
        plan.musicLevelLu = musicLevel.value_or (plan.musicLevelLu);
        plan.sampleRate = rate.value_or (0.0);
        return true;
    }

    /** Every file the mix writes, each a plain file it may write, and none an input or another output. */
    bool checkWrites (MixOptions& options, juce::String& error)
    {
        auto& plan = options.plan;
        juce::Array<juce::File> inputs, outputs { plan.output };

        for (const auto* list : { &plan.speech, &plan.music })
            for (const auto& input : *list)
                inputs.add (input.file);

        if (plan.plot != juce::File())
        {
            if (const auto why = whyNotAPictureName (plan.plot); why.isNotEmpty())
            {
                error = "--plot " + plan.plot.getFullPathName() + ": " + why;
                return false;
            }

            outputs.add (plan.plot);
        }

        for (const auto& output : outputs)
        {
            for (const auto& other : outputs)
                if (&other != &output && (other == output || QuorlinHost::isSameFile (other, output)))
                {
                    error = "two outputs would both be written to " + output.getFullPathName();
                    return false;
                }

            for (const auto& input : inputs)
                if (input == output || QuorlinHost::isSameFile (input, output))
                {
                    error = "the output " + output.getFullPathName() + " would replace the input " + input.getFullPathName();
                    return false;
                }

            if (const auto why = whyNotWritable (output, {}, options.force, "use --force to replace it"); why.isNotEmpty())
            {
                error = why;
                return false;
            }

            if (const auto why = QuorlinHost::whyFolderCannotTakeFiles (output.getParentDirectory()); why.isNotEmpty())
            {
                error = "cannot write " + output.getFullPathName() + ": " + why;
                return false;
            }
        }

        if (plan.stemsFolder == juce::File())
            return true;

        if (plan.stemsFolder.existsAsFile())
        {
            error = "--stems " + plan.stemsFolder.getFullPathName() + " is a file, not a folder";
            return false;
        }

        for (const auto& input : inputs)
        {
            const auto stem = plan.stemsFolder.getChildFile (input.getFileNameWithoutExtension() + ".wav");

            if (inputs.contains (stem))
            {
                error = "--stems " + plan.stemsFolder.getFullPathName() + ": the stem " + stem.getFileName() + " would replace its input";
                return false;
            }

            if (const auto why = whyNotWritable (stem, "--stems ", options.force, "use --force to replace it"); why.isNotEmpty())
            {
                error = why;
                return false;
            }
        }

        return true;
    }

    bool parseOptions (Arguments& args, MixOptions& options, juce::String& error)
    {
        juce::String out, plot, stems;
        juce::StringArray inputs, music, offsets;
        auto& plan = options.plan;
        options.force = args.takeFlag ("--force");
        // Checked at the start, and again when each file moves into place: a file
        // made there meanwhile is kept unless --force.
        const auto replacing = options.force ? QuorlinHost::Replacing::allowed : QuorlinHost::Replacing::never;
        plan.render.outputReplacing = replacing;
        plan.render.plotReplacing = replacing;
        options.json = args.takeFlag ("--json");
        options.quiet = takeQuiet (args);
        plan.render.levelVoices = true;
        plan.jobs = usableCores();

        if (! chooseBundle (args, options.bundle, error)
            || ! args.takeOption ("-o", out, error)
            || ! takeWholeNumber (args, "--block", 1, 65536, "a whole number from 1 to 65536", plan.render.blockSize, error)
            || ! takeWholeNumber (args, "-j", 1, 1024, "a whole number of tracks at once from 1 to 1024", plan.jobs, error)
            || ! takeWholeNumber (args, "--bitrate", 1, 100000, "a whole number of kb/s", plan.render.bitrateKbps, error)
            || ! parseLevels (args, options, error)
            || ! args.takeOption ("--preset", options.preset, error)
            || ! args.takeOption ("--plot", plot, error)
            || ! args.takeOption ("--stems", stems, error)
            || ! args.takeAll ("--set", options.settings, error)
            || ! args.takeAll ("--music", music, error)
            || ! args.takeAll ("--offset", offsets, error)
            || ! args.positional (inputs, error))
            return false;

        if (inputs.isEmpty() || out.isEmpty())
        {
            error = "mix needs speech tracks and -o OUT";
            return false;
        }

        for (const auto& input : inputs)
            plan.speech.push_back ({ fileNamed (input), 0.0 });

        plan.output = fileNamed (out);
        plan.plot = plot.isNotEmpty() ? fileNamed (plot) : juce::File();
        plan.stemsFolder = stems.isNotEmpty() ? fileNamed (stems) : juce::File();

        const auto format = QuorlinHost::outputFormatFor (plan.output);

        if (! format.has_value())
        {
            error = "-o " + plan.output.getFullPathName() + ": the extension names no format it writes; it writes "
                    + QuorlinHost::writtenFormatsText();
            return false;
        }

        const auto range = QuorlinHost::bitrateRangeOf (*format);

        if (plan.render.bitrateKbps != 0 && ! QuorlinHost::isLossy (*format))
        {
            error = "--bitrate is for MP3, Opus and M4A outputs; " + plan.output.getFileName() + " is lossless";
            return false;
        }

        if (plan.render.bitrateKbps != 0 && (plan.render.bitrateKbps < range.lowest || plan.render.bitrateKbps > range.highest))
        {
            error = "--bitrate for " + QuorlinHost::nameOf (*format) + " must be from " + juce::String (range.lowest) + " to "
                    + juce::String (range.highest) + " (kb/s), got " + juce::String (plan.render.bitrateKbps);
            return false;
        }

        return parseMusic (music, options, error) && parseOffsets (offsets, options, error) && checkWrites (options, error);
    }

    /** Every track readable and whole before anything is written; the first bad one named. */
    bool checkInputs (const MixOptions& options, juce::String& error)
    {
        for (const auto* list : { &options.plan.speech, &options.plan.music })
            for (const auto& input : *list)
            {
                QuorlinHost::AudioFileReader reader;

                if (! reader.open (input.file, error) || ! reader.checkWholeData (error))
                    return false;

                if (reader.getLength() == 0)
                {
                    error = input.file.getFullPathName() + " holds no audio";
                    return false;
                }
            }

        return true;
    }

    juce::String jsonText (const juce::String& text)
    {
        return juce::JSON::toString (juce::var (text), true);
    }

    bool reached (const QuorlinHost::MixPlan& plan, const QuorlinHost::MixOutcome& outcome)
    {
        return plan.render.targetLufs.has_value() && ! outcome.heldByGainBound && ! outcome.heldByLimiterBound
               && std::isfinite (outcome.after.integratedLufs)
               && std::abs (outcome.after.integratedLufs - *plan.render.targetLufs) <= targetToleranceLu
               && outcome.after.truePeakDbtp <= plan.render.maxTruePeakDbtp + 0.05;
    }

    juce::String describeText (const QuorlinHost::MixPlan& plan, const QuorlinHost::MixOutcome& outcome)
    {
        juce::String text;
        text << "mix -> " << plan.output.getFullPathName() << " (" << juce::String (outcome.seconds, 1) << " s, "
             << juce::String (outcome.sampleRate, 0) << " Hz stereo)\n";

        for (const auto& track : outcome.tracks)
        {
            text << "  " << (track.music ? "music " : "speech ") << track.input.getFileName();

            if (track.offsetSeconds != 0.0)
                text << " at " << juce::String (track.offsetSeconds, 2) << " s";

            if (track.music)
                text << ": " << juce::String (track.speechLufs, 1) << " LUFS, set " << signedFigure (track.gainDb) << " dB, ducked by "
                     << juce::String (plan.duckDb, 1) << " dB under speech\n";
            else
                text << ": talker at " << juce::String (track.speechLufs, 1) << " LUFS, active " << juce::roundToInt (100.0 * track.activeShare)
                     << "%, gain " << signedFigure (track.gainDb) << " dB, levelling " << signedFigure (track.levellingDb.getStart())
                     << " to " << signedFigure (track.levellingDb.getEnd()) << " dB\n";

            if (track.stem != juce::File())
                text << "    stem: " << track.stem.getFullPathName() << "\n";
        }

        text << "  after:  " << QuorlinHost::describe (outcome.after) << "\n";

        if (plan.render.targetLufs.has_value())
        {
            const auto target = juce::String (*plan.render.targetLufs, 1) + " LUFS";
            const auto held = heldTargetLine (*plan.render.targetLufs, plan.render.maxTruePeakDbtp, outcome.heldByGainBound,
                                              outcome.heldByLimiterBound, outcome.gainDb, outcome.after.integratedLufs);

            if (held.isNotEmpty())
                text << held;
            else
                text << "  target: " << target << (reached (plan, outcome) ? " reached" : " not reached") << " with a gain of "
                     << signedFigure (outcome.gainDb) << " dB\n";

            if (outcome.limited)
                text << "  limiter: at most -" << juce::String (outcome.limiterLargestDb, 1) << " dB, typically -"
                     << juce::String (outcome.limiterTypicalDb, 1) << " dB where it acted\n";
        }

        return text;
    }

    juce::String loudnessJson (const QuorlinHost::Loudness& loudness)
    {
        return "{\"integratedLufs\": " + jsonFigure (loudness.integratedLufs) + ", \"rangeLu\": " + jsonFigure (loudness.rangeLu)
               + ", \"truePeakDbtp\": " + jsonFigure (loudness.truePeakDbtp) + "}";
    }

    juce::String describeJson (const QuorlinHost::MixPlan& plan, const QuorlinHost::MixOutcome& outcome)
    {
        juce::StringArray tracks;

        for (const auto& track : outcome.tracks)
            tracks.add ("{\"input\": " + jsonText (track.input.getFullPathName()) + ", \"kind\": " + jsonText (track.music ? "music" : "speech")
                        + ", \"offsetSeconds\": " + jsonFigure (track.offsetSeconds, 3) + ", \"seconds\": " + jsonFigure (track.seconds, 3)
                        + ", \"lufs\": " + jsonFigure (track.speechLufs) + ", \"gainDb\": " + jsonFigure (track.gainDb)
                        + (track.music ? juce::String()
                                       : ", \"activeShare\": " + jsonFigure (track.activeShare, 3) + ", \"levelVoicesDb\": {\"min\": "
                                             + jsonFigure (track.levellingDb.getStart()) + ", \"max\": "
                                             + jsonFigure (track.levellingDb.getEnd()) + "}")
                        + ", \"stem\": " + (track.stem != juce::File() ? jsonText (track.stem.getFullPathName()) : juce::String ("null"))
                        + "}");

        const auto& target = plan.render.targetLufs;
        juce::String text;
        text << "{\"output\": " << jsonText (plan.output.getFullPathName()) << ", \"seconds\": " << jsonFigure (outcome.seconds, 3)
             << ", \"sampleRate\": " << juce::String (outcome.sampleRate, 0) << ", \"tracks\": [" << tracks.joinIntoString (", ")
             << "], \"spillDb\": " << jsonFigure (plan.spillDb) << ", \"duckDb\": " << jsonFigure (plan.duckDb)
             << ", \"musicLevelLu\": " << jsonFigure (plan.musicLevelLu) << ", \"after\": " << loudnessJson (outcome.after)
             << ", \"gainDb\": " << jsonFigure (outcome.gainDb)
             << ", \"targetLufs\": " << (target.has_value() ? jsonFigure (*target) : juce::String ("null"))
             << ", \"targetReached\": " << (target.has_value() ? (reached (plan, outcome) ? "true" : "false") : "null")
             << ", \"limiterReductionDb\": "
             << (outcome.limited ? "{\"largest\": " + jsonFigure (outcome.limiterLargestDb) + ", \"typical\": "
                                       + jsonFigure (outcome.limiterTypicalDb) + "}"
                                 : juce::String ("null"))
             << ", \"bitrateKbps\": " << (outcome.encodedKbps > 0.0 ? jsonFigure (outcome.encodedKbps, 1) : juce::String ("null")) << "}\n";
        return text;
    }

    bool makeStemsFolder (const QuorlinHost::MixPlan& plan, juce::String& error)
    {
        if (plan.stemsFolder == juce::File() || plan.stemsFolder.isDirectory())
            return true;

        if (const auto why = QuorlinHost::makeFolders (plan.stemsFolder); why.isNotEmpty())
        {
            error = "cannot create the folder " + plan.stemsFolder.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }
}

namespace
{
    /** The mix, with what a limit of the system (memory, threads) throws
        turned into its failure: the writers' part files go as it unwinds. */
    QuorlinHost::MixOutcome mixCatchingLimits (const QuorlinHost::MixPlan& plan, std::atomic<double>& progress)
    {
        QuorlinHost::MixOutcome outcome;
        juce::String limit;

        if (! catchingLimits ([&] { outcome = QuorlinHost::mixEpisode (plan, progress); }, limit))
        {
            outcome = {};
            outcome.error = "cannot mix: " + limit;
        }

        return outcome;
    }

    int mixAndReport (Arguments& args);
}

int runMix (Arguments& args)
{
    // For what a limit of the system throws before or after the mix itself.
    return runFailingOnLimits ([&args] { return mixAndReport (args); });
}

namespace
{
    int mixAndReport (Arguments& args)
    {
        MixOptions options;
        juce::String error;

        if (! parseOptions (args, options, error) || ! checkInputs (options, error))
            return fail (error);

        auto& plan = options.plan;
        const auto probe = loadOrReport (options.bundle, 48000.0, plan.render.blockSize);

        if (probe.instance == nullptr)
            return 1;

        if (! applySettings (*probe.instance, options.preset, options.settings, error))
            return fail (error);

        plan.render.plugin = probe.description;
        plan.render.configure = [&options] (juce::AudioPluginInstance& plugin, juce::String& why) { return applySettings (plugin, options.preset, options.settings, why); };

        if (! makeStemsFolder (plan, error))
            return fail (error);

        std::atomic<double> progress { 0.0 };
        QuorlinHost::MixOutcome outcome;
        ProgressBar bar (options.quiet);

        runBatch (
            1, 1, [&] (int) { outcome = mixCatchingLimits (plan, progress); },
            [&] (int) {
                bar.show (1.0);
                bar.finish();
            },
            [&] { bar.show (progress); });

        for (const auto& note : outcome.notes)
            std::cerr << "quorlin-host: note: " << note << std::endl;

        if (! outcome.ok)
            return fail (outcome.error);

        if (options.quiet && ! options.json)
            return 0;

        std::cout << (options.json ? describeJson (plan, outcome) : describeText (plan, outcome)) << std::flush;
        return 0;
    }
}
