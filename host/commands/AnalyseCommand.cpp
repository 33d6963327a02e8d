#include "Commands.h"
#include "CommandSupport.h"
#include "LevelOptions.h"
#include "NamedTargets.h"
#include "OptionValues.h"
#include "ReportFigures.h"

#include "audiofiles/AudioFiles.h"
#include "levelling/TalkerLevels.h"
#include "render/DryRun.h"
#include "render/InputFile.h"
#include "render/RenderBatch.h"
#include "render/SplitMeter.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    /** What one file measures, as read, and what a render with the options
        given would do to it: the pre-gain, the voice levelling's gains and
        talkers, the target gain and what the output would measure. */
    struct Analysis
    {
        QuorlinHost::Loudness loudness;
        std::optional<FileOutcome> render;
        std::vector<QuorlinHost::VoiceLeveller::TurnLevel> turns;
    };

    /** The file as it is, without the plug-in. */
    bool measure (const juce::File& input, Analysis& analysis, juce::String& error)
    {
        QuorlinHost::AudioFileReader reader;

        if (! openInput (input, reader, error))
            return false;

        const auto channels = reader.getNumChannels();
        SplitMeter meter (channels, reader.getSampleRate());
        juce::AudioBuffer<float> block (channels, 4096);
        reader.rewind();

        for (juce::int64 pos = 0; pos < reader.getLength(); pos += block.getNumSamples())
        {
            const auto numFrames = (int) juce::jmin ((juce::int64) block.getNumSamples(), reader.getLength() - pos);

            if (! reader.read (block, numFrames, error))
                return false;

            meter.loudness.add (block, 0, numFrames);

            for (int ch = 0; ch < channels; ++ch)
                addChannel (*meter.truePeaks[(size_t) ch], block, ch, numFrames);
        }

        analysis.loudness = meter.result();
        return true;
    }

    /** How far the file lies from a named target: the loudness off by more than its tolerance, the true peak over its ceiling. */
    struct Compliance
    {
        bool passes;
        double loudnessOffLu, truePeakOverDb;
    };

    Compliance complianceWith (const NamedTarget& target, const QuorlinHost::Loudness& loudness)
    {
        const auto off = loudness.integratedLufs - target.lufs;
        const auto over = loudness.truePeakDbtp - target.maxTruePeakDbtp;
        return { std::isfinite (off) && std::abs (off) <= target.toleranceLu && ! (over > 0.0), off, over };
    }

    juce::String complianceText (const NamedTarget& target, const QuorlinHost::Loudness& loudness)
    {
        const auto c = complianceWith (target, loudness);
        juce::String text;
        text << "  " << juce::String (target.name).paddedRight (' ', 15) << juce::String (target.lufs, 1) << " LUFS, "
             << juce::String (target.maxTruePeakDbtp, 1) << " dBTP: ";

        if (c.passes)
            return text + "passes\n";

        if (! std::isfinite (c.loudnessOffLu))
            return text + "fails: the file is silent\n";

        juce::StringArray why;

        if (std::abs (c.loudnessOffLu) > target.toleranceLu)
            why.add ((c.loudnessOffLu > 0.0 ? "loud by " : "quiet by ") + juce::String (std::abs (c.loudnessOffLu), 1) + " LU");

        if (c.truePeakOverDb > 0.0)
            why.add ("true peak over by " + juce::String (c.truePeakOverDb, 1) + " dB");

        return text + "fails: " + why.joinIntoString (", ") + "\n";
    }

    /** The target line as render words it, its gain after the plug-in and what stopped it short. */
    juce::String targetText (const RenderPlan& plan, const FileOutcome& render)
    {
        const auto target = juce::String (*plan.targetLufs, 1) + " LUFS";

        if (! std::isfinite (render.after.integratedLufs))
            return "  target: " + target + " not reached: the output would be silent\n";

        const auto held = render.heldByGainBound                              ? " (held at the gain's bound)"
                          : render.heldByLimiterBound || render.heldByCeiling ? " (held by the true-peak ceiling)"
                                                                              : "";
        return "  target: " + target + " with a gain of " + signedFigure (render.gainDb) + " dB after the plug-in" + held + "\n";
    }

    /** "talker at -42.3 LUFS: 2 turns, 8.6 s, gain +19.8 dB (+19.8 to +19.9)", the range left out where its turns' gains are one. */
    juce::String talkerText (const QuorlinHost::TalkerLevel& talker)
    {
        const auto lowest = signedFigure (talker.turnGainsDb.getStart()), highest = signedFigure (talker.turnGainsDb.getEnd());
        return "  talker at " + juce::String (talker.loudnessLufs, 1) + " LUFS: " + juce::String (talker.turns)
               + (talker.turns == 1 ? " turn, " : " turns, ") + juce::String (talker.seconds, 1) + " s, gain " + signedFigure (talker.gainDb)
               + " dB" + (lowest == highest ? juce::String() : " (" + lowest + " to " + highest + ")") + "\n";
    }

    juce::String describeText (const juce::File& input, const RenderPlan& plan, const Analysis& analysis)
    {
        juce::String text;
        text << input.getFileName() << "\n  loudness: " << QuorlinHost::describe (analysis.loudness) << "\n";

        if (analysis.render.has_value())
        {
            const auto& render = *analysis.render;

            if (plan.autoPreGain || plan.preGainDb != 0.0)
                text << "  pre-gain: " << signedFigure (render.preGainDb) << " dB" << (plan.autoPreGain ? " (auto)" : "") << "\n";

            if (plan.levelVoices)
            {
                text << "  level voices would apply: " << signedFigure (render.levelVoicesDb.getStart()) << " to "
                     << signedFigure (render.levelVoicesDb.getEnd()) << " dB\n";

                for (const auto& talker : QuorlinHost::talkerLevelsOf (analysis.turns))
                    text << talkerText (talker);
            }

            text << "  render would give: " << QuorlinHost::describe (render.after) << "\n";

            if (plan.targetLufs.has_value())
                text << targetText (plan, render);

            // The named targets judge the file as it is, not what render would make of it.
            text << "  the file as it is:\n";
        }

        for (const auto& target : namedTargets())
            text << complianceText (target, analysis.loudness);

        return text;
    }

    juce::String loudnessJson (const QuorlinHost::Loudness& l)
    {
        return "{\"integratedLufs\": " + jsonFigure (l.integratedLufs) + ", \"rangeLu\": " + jsonFigure (l.rangeLu)
               + ", \"truePeakDbtp\": " + jsonFigure (l.truePeakDbtp) + "}";
    }

    juce::String talkersJson (const std::vector<QuorlinHost::VoiceLeveller::TurnLevel>& turns)
    {
        juce::StringArray talkers, turnObjects;

        for (const auto& t : QuorlinHost::talkerLevelsOf (turns))
            talkers.add ("{\"loudnessLufs\": " + jsonFigure (t.loudnessLufs) + ", \"seconds\": " + jsonFigure (t.seconds)
                         + ", \"turns\": " + juce::String (t.turns) + ", \"gainDb\": " + jsonFigure (t.gainDb) + ", \"minGainDb\": "
                         + jsonFigure (t.turnGainsDb.getStart()) + ", \"maxGainDb\": " + jsonFigure (t.turnGainsDb.getEnd()) + "}");

        for (const auto& t : turns)
            turnObjects.add ("{\"start\": " + jsonFigure (t.startSeconds) + ", \"end\": " + jsonFigure (t.endSeconds) + ", \"loudnessLufs\": "
                             + jsonFigure (t.loudnessLufs) + ", \"gainDb\": " + jsonFigure (t.gainDb)
                             + ", \"overMusic\": " + (t.overMusic ? "true" : "false") + "}");

        return ", \"talkers\": [" + talkers.joinIntoString (", ") + "], \"turns\": [" + turnObjects.joinIntoString (", ") + "]";
    }

    juce::String describeJson (const juce::File& input, const RenderPlan& plan, const Analysis& analysis)
    {
        const auto& l = analysis.loudness;
        const auto* render = analysis.render.has_value() ? &*analysis.render : nullptr;
        const auto levelled = render != nullptr && plan.levelVoices;
        juce::String text;
        text << "{\"input\": " << juce::JSON::toString (input.getFullPathName(), true) << ", \"integratedLufs\": " << jsonFigure (l.integratedLufs)
             << ", \"rangeLu\": " << jsonFigure (l.rangeLu) << ", \"truePeakDbtp\": " << jsonFigure (l.truePeakDbtp)
             << ", \"preGainDb\": " << (render != nullptr ? jsonFigure (render->preGainDb) : juce::String ("null"))
             << ", \"levelVoicesDb\": "
             << (levelled ? "{\"min\": " + jsonFigure (render->levelVoicesDb.getStart()) + ", \"max\": " + jsonFigure (render->levelVoicesDb.getEnd()) + "}"
                          : juce::String ("null"))
             << (levelled ? talkersJson (analysis.turns) : juce::String (", \"talkers\": null, \"turns\": null"))
             << ", \"after\": " << (render != nullptr ? loudnessJson (render->after) : juce::String ("null"))
             << ", \"targetLufs\": " << (plan.targetLufs.has_value() ? jsonFigure (*plan.targetLufs) : juce::String ("null"))
             << ", \"gainDb\": " << (render != nullptr && plan.targetLufs.has_value() ? jsonFigure (render->gainDb) : juce::String ("null"))
             << ", \"targets\": [";

        for (const auto& target : namedTargets())
        {
            const auto c = complianceWith (target, l);
            text << (&target == &namedTargets().front() ? "" : ", ") << "{\"name\": \"" << target.name << "\", \"targetLufs\": " << jsonFigure (target.lufs)
                 << ", \"maxTruePeakDbtp\": " << jsonFigure (target.maxTruePeakDbtp) << ", \"passes\": " << (c.passes ? "true" : "false")
                 << ", \"loudnessOffLu\": " << jsonFigure (c.loudnessOffLu) << ", \"truePeakOverDb\": " << jsonFigure (c.truePeakOverDb) << "}";
        }

        return text + "]}\n";
    }

    struct AnalyseOptions
    {
        RenderPlan plan;
        juce::File bundle;
        juce::String preset;
        juce::StringArray settings, inputs;
        bool json = false;

        /** Whether what is asked needs a render's passes through the plug-in. */
        bool foretellsRender() const
        {
            return plan.levelVoices || plan.targetLufs.has_value() || plan.autoPreGain || plan.preGainDb != 0.0 || preset.isNotEmpty()
                   || ! settings.isEmpty();
        }
    };

    /** One file: its error, or its report on the standard output. */
    bool analyseOne (const AnalyseOptions& options, const juce::String& name, std::atomic<juce::int64>& framesRead, juce::String& report,
                     juce::String& error)
    {
        const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        Analysis analysis;

        if (input.isDirectory())
        {
            error = input.getFullPathName() + " is a folder, not an audio file: to analyse the files in it, give them, such as "
                    + name.trimCharactersAtEnd ("/") + "/*.wav";
            return false;
        }

        if (options.foretellsRender())
        {
            auto run = dryRunFile (options.plan, input, framesRead);

            if (! run.outcome.ok)
            {
                error = run.outcome.error;
                return false;
            }

            analysis.loudness = run.outcome.before;
            analysis.render = std::move (run.outcome);
            analysis.turns = std::move (run.turns);
        }
        else if (! measure (input, analysis, error))
            return false;

        const auto& describe = options.json ? describeJson : describeText;
        report = describe (input, options.plan, analysis);
        return true;
    }
}

int runAnalyse (Arguments& args)
{
    juce::String error;
    AnalyseOptions options;
    options.json = args.takeFlag ("--json");
    options.plan.levelVoices = args.takeFlag ("--level-voices");

    if (! chooseBundle (args, options.bundle, error) || ! takeLevelOptions (args, options.plan, error)
        || ! args.takeOption ("--preset", options.preset, error) || ! args.takeAll ("--set", options.settings, error)
        || ! args.positional (options.inputs, error))
        return fail (error);

    if (options.inputs.isEmpty())
        return fail ("analyse needs input files");

    // The file as it is needs no plug-in; what a render would do needs the
    // plug-in, loaded and its settings checked once, as render does.
    std::optional<QuorlinHost::HostedPlugin> probe;

    if (options.foretellsRender())
    {
        probe.emplace (loadOrReport (options.bundle, 48000.0, options.plan.blockSize));

        if (probe->instance == nullptr)
            return 1;

        if (! applySettings (*probe->instance, options.preset, options.settings, error))
            return fail (error);

        options.plan.plugin = probe->description;
        options.plan.configure = [&options] (juce::AudioPluginInstance& plugin, juce::String& why) {
            return applySettings (plugin, options.preset, options.settings, why);
        };
    }

    const auto count = options.inputs.size();
    std::vector<juce::String> reports ((size_t) count), errors ((size_t) count);
    std::vector<char> analysed ((size_t) count, 0);
    std::atomic<juce::int64> framesRead { 0 };
    auto failed = 0;

    // One file at a time on a thread of its own, while this one, the message
    // thread, serves the plug-in's hosting.
    runBatch (
        count, 1,
        [&] (int i) { analysed[(size_t) i] = analyseOne (options, options.inputs[i], framesRead, reports[(size_t) i], errors[(size_t) i]); },
        [&] (int i) {
            if (analysed[(size_t) i] != 0)
                std::cout << reports[(size_t) i] << std::flush;
            else
            {
                fail (errors[(size_t) i]);
                ++failed;
            }
        },
        [] {});

    if (failed > 0 && count > 1)
        return fail (juce::String (failed) + " of " + juce::String (count) + " files could not be analysed");

    return failed > 0 ? 1 : 0;
}
