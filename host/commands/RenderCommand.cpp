#include "Commands.h"
#include "CommandSupport.h"
#include "LevelOptions.h"
#include "OptionValues.h"

#include "render/InputStaging.h"
#include "render/OutputShape.h"
#include "audiofiles/Resampler.h"
#include "ProgressBar.h"
#include "ReportFigures.h"
#include "ShapeOptions.h"
#include "StandardStreams.h"
#include "TagOptions.h"
#include "RenderProgress.h"
#include "render/RenderBatch.h"
#include "render/RenderJob.h"
#include "render/TargetTolerance.h"
#include "audiofiles/AudioFiles.h"
#include "audiofiles/FileIdentity.h"
#include "text/MessageText.h"
#include "text/NumberText.h"
#include "audiofiles/OutputFormats.h"
#include "audiofiles/PartFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>

namespace
{
    struct RenderOptions
    {
        juce::File bundle;
        // Entry i of each list belongs to input i. Without --plot the plots stay empty, and JUCE's
        // Array then gives an empty File for any index, which is what renderFile receives.
        juce::Array<juce::File> inputs, outputs, plots;

        /** With --skip-existing, the files whose output exists: left as they are, not rendered. */
        juce::Array<bool> skipped;

        /** The outputs that may be replaced: with --force, and with --skip-existing those found
            when checked, which are rendered again only when not complete. */
        juce::Array<bool> replaceable;
        juce::File outputFolder; // set when the outputs go into a folder, made once the settings pass
        juce::File plotFolder; // set when the pictures go into a folder that is missing, made with the output folder
        juce::StringArray settings;
        juce::String preset;
        RenderPlan plan;
        int jobs = 1;
        bool json = false, force = false, skipExisting = false;
        bool quiet = false;

        /** Each file's length in frames (0 for one skipped) and how many times it is expected to be streamed. */
        std::vector<juce::int64> lengths;
        std::vector<int> expectedPasses;

        /** "-" as the input or the output. */
        StandardStreams streams;
    };

    /** Whether writing the output would replace an input or another output: by
        name, or by device and inode once links are followed. */
    bool checkOutputIdentity (const RenderOptions& options, const juce::File& in, const juce::File& output, juce::String& error)
    {
        // The names are compared as well as the files, because an output that does not exist yet
        // has no inode to compare.
        if (output == in || QuorlinHost::isSameFile (output, in))
        {
            error = "the output " + output.getFullPathName() + " would replace its input";
            return false;
        }

        for (const auto& other : options.inputs)
            if (other == output || QuorlinHost::isSameFile (output, other))
            {
                error = "the output " + output.getFullPathName() + " would replace the input " + other.getFullPathName();
                return false;
            }

        // options.outputs holds the outputs of the earlier inputs only, as chooseOutputs adds one
        // after it has passed. So with x/a.wav and y/a.wav going into one folder, the first passes
        // and the second is refused here: both would be a.wav.
        for (const auto& other : options.outputs)
            if (other == output || QuorlinHost::isSameFile (output, other))
            {
                error = "two inputs would both be written to " + output.getFullPathName();
                return false;
            }

        return true;
    }

    /** --plot FILE.png for one input, --plot FOLDER for any number: one picture
        per input, named after it. Checked like the outputs, before any rendering. */
    bool choosePlots (RenderOptions& options, const juce::String& path, juce::String& error)
    {
        if (path.isEmpty())
            return true;

        const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        const auto intoFolder = target.isDirectory() || options.inputs.size() > 1 || path.endsWithChar ('/');
        const auto folder = intoFolder ? target : target.getParentDirectory();

        if (options.inputs.size() > 1 && ! target.isDirectory() && (target.exists() || target.hasFileExtension ("png")))
        {
            error = "--plot " + target.getFullPathName() + ": several inputs need a folder for their pictures";
            return false;
        }

        // A folder for the pictures is made with the output folder, as -o's is:
        // what must take files now is the nearest folder above it that exists.
        auto existing = folder;

        while (intoFolder && ! existing.exists() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        if (const auto why = existing.exists() && ! existing.isDirectory() ? QuorlinHost::systemReason (ENOTDIR)
                                                                           : QuorlinHost::whyFolderCannotTakeFiles (existing);
            why.isNotEmpty())
        {
            error = "--plot " + target.getFullPathName() + ": " + why;
            return false;
        }

        options.plotFolder = intoFolder && ! folder.isDirectory() ? folder : juce::File();

        if (const auto why = whyNotAPictureName (target); ! intoFolder && why.isNotEmpty())
        {
            error = "--plot " + target.getFullPathName() + ": " + why;
            return false;
        }

        for (const auto& in : options.inputs)
        {
            const auto plot = intoFolder ? target.getChildFile (in.getFileNameWithoutExtension() + ".png") : target;

            for (const auto* files : { &options.inputs, &options.outputs, &options.plots })
                for (const auto& other : *files)
                    if (other == plot || QuorlinHost::isSameFile (other, plot))
                    {
                        error = "--plot " + plot.getFullPathName() + " would replace " + other.getFullPathName();
                        return false;
                    }

            // A picture beside a missing output belongs to a render that is
            // gone, so a resumed batch draws it anew with the output.
            error = whyNotWritable (plot, "--plot ", options.force || options.skipExisting, "use --force to replace it");

            if (error.isNotEmpty())
                return false;

            options.plots.add (plot);
        }

        return true;
    }

    // Two channels allow 512 kb/s, above the 510 that the usage text gives as the highest for
    // Opus, so beyond the format's own range it is the mono files that this limit holds back. The
    // channel count is known once checkInputs has opened the file.
    constexpr int maxOpusKbpsPerChannel = 256;

    /** The format of every output, with the options that only some formats take. */
    bool checkOutputFormats (const RenderOptions& options, bool bitrateGiven, juce::String& error)
    {
        for (const auto& output : options.outputs)
        {
            const auto format = QuorlinHost::outputFormatFor (output);

            if (! format.has_value())
            {
                error = "-o " + output.getFullPathName() + ": the extension names no format it writes; it writes "
                        + QuorlinHost::writtenFormatsText();
                return false;
            }

            if (options.plan.asFloat && *format != QuorlinHost::OutputFormat::wav)
            {
                error = "--float writes 32-bit float WAV; " + output.getFileName() + " is not a WAV output";
                return false;
            }

            if (! checkShapeFor (options.plan, *format, output.getFileName(), error))
                return false;

            const auto range = QuorlinHost::bitrateRangeOf (*format);

            if (bitrateGiven && ! QuorlinHost::isLossy (*format))
            {
                error = "--bitrate is for MP3, Opus and M4A outputs; " + output.getFileName() + " is lossless";
                return false;
            }

            if (bitrateGiven && (options.plan.bitrateKbps < range.lowest || options.plan.bitrateKbps > range.highest))
            {
                error = "--bitrate for " + QuorlinHost::nameOf (*format) + " must be from "
                        + juce::String (range.lowest) + " to " + juce::String (range.highest) + " (kb/s), got "
                        + juce::String (options.plan.bitrateKbps);
                return false;
            }
        }

        return true;
    }

    /** What may stand in the way of writing one output, before anything is rendered. */
    bool checkOutput (const RenderOptions& options, const juce::File& in, const juce::File& output, bool intoFolder, juce::String& error)
    {
        if (! checkOutputIdentity (options, in, output, error))
            return false;

        // With --skip-existing an output that exists is no obstacle either: it is kept, or
        // rendered again when checkInputs finds it incomplete.
        error = whyNotWritable (output, {}, options.force || options.skipExisting,
                                "use --force to replace it, or --skip-existing to keep it");

        if (error.isNotEmpty())
            return false;

        // Only a single named output has its parent folder checked here. An output folder may not
        // exist yet; makeOutputFolder creates and checks it after the settings have passed.
        if (const auto why = QuorlinHost::whyFolderCannotTakeFiles (output.getParentDirectory()); ! intoFolder && why.isNotEmpty())
        {
            error = "cannot write " + output.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }

    /** The output of each input: -o itself for one, or a file named after the input in the folder -o names. */
    bool chooseOutputs (RenderOptions& options, const juce::StringArray& inputs, const juce::String& out,
                        const juce::String& formatName, juce::String& error)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto target = cwd.getChildFile (out);
        const auto intoFolder = target.isDirectory() || inputs.size() > 1 || out.endsWithChar ('/');

        // A name with an extension is taken for a file, never made into a folder
        // (a trailing slash says a folder is meant).
        if (inputs.size() > 1 && ! target.isDirectory()
            && (target.exists() || (target.getFileExtension().isNotEmpty() && ! out.endsWithChar ('/'))))
        {
            error = "-o " + target.getFullPathName() + ": several inputs need a folder for their outputs";
            return false;
        }

        const auto folderFormat = formatName.isEmpty() ? std::optional<QuorlinHost::OutputFormat> (QuorlinHost::OutputFormat::wav)
                                                       : QuorlinHost::outputFormatNamed (formatName);

        if (! folderFormat.has_value())
        {
            error = "--format must name a format it writes: " + QuorlinHost::writtenFormatsText() + ", got \"" + QuorlinHost::quotedValue (formatName) + "\"";
            return false;
        }

        if (formatName.isNotEmpty() && ! intoFolder)
        {
            error = "--format is for outputs into a folder; the extension of " + target.getFullPathName() + " chooses its format";
            return false;
        }

        const auto extension = "." + QuorlinHost::extensionOf (*folderFormat);

        for (const auto& input : inputs)
        {
            const auto file = cwd.getChildFile (input);

            // A folder is named where its files were meant: the shell gives them by a pattern.
            if (file.isDirectory())
            {
                error = file.getFullPathName() + " is a folder, not an audio file: to render the files in it, give them, such as "
                        + input.trimCharactersAtEnd ("/") + "/*.wav";
                return false;
            }

            options.inputs.add (file);
        }

        for (const auto& in : options.inputs)
        {
            const auto output = intoFolder ? target.getChildFile (in.getFileNameWithoutExtension() + extension) : target;

            if (! checkOutput (options, in, output, intoFolder, error))
                return false;

            options.outputs.add (output);
            options.skipped.add (options.skipExisting && output.exists());
            options.replaceable.add (options.force || options.skipped.getLast());
        }

        options.outputFolder = intoFolder ? target : juce::File();
        return true;
    }

    bool parseOptions (Arguments& args, RenderOptions& options, juce::String& error)
    {
        juce::String out, plot, formatName;
        options.plan.asFloat = args.takeFlag ("--float");
        options.plan.keepLatency = args.takeFlag ("--keep-latency");
        options.force = args.takeFlag ("--force");
        options.skipExisting = args.takeFlag ("--skip-existing");
        options.json = args.takeFlag ("--json");
        options.quiet = takeQuiet (args);
        options.plan.levelVoices = args.takeFlag ("--level-voices");
        options.jobs = usableCores();

        juce::StringArray inputs;

        if (! chooseBundle (args, options.bundle, error)
            || ! args.takeOption ("-o", out, error)
            || ! takeWholeNumber (args, "--block", 1, 65536, "a whole number from 1 to 65536", options.plan.blockSize, error)
            || ! takeWholeNumber (args, "-j", 1, 1024, "a whole number of files at once from 1 to 1024", options.jobs, error)
            || ! takeWholeNumber (args, "--bitrate", 1, 100000, "a whole number of kb/s", options.plan.bitrateKbps, error)
            || ! args.takeOption ("--format", formatName, error)
            || ! takeLevelOptions (args, options.plan, error)
            || ! args.takeOption ("--preset", options.preset, error)
            || ! args.takeOption ("--plot", plot, error)
            || ! args.takeAll ("--set", options.settings, error)
            || ! takeTagOptions (args, options.plan.tagChanges, error) || ! takeShapeOptions (args, options.plan, error)
            || ! args.positional (inputs, error))
            return false;

        if (options.force && options.skipExisting)
        {
            error = "--force replaces the outputs that exist and --skip-existing keeps them: give one of the two";
            return false;
        }

        if (inputs.isEmpty() || out.isEmpty())
        {
            error = "render needs input files and -o OUT_OR_DIR";
            return false;
        }

        return options.streams.take (inputs, out, formatName, error) && chooseOutputs (options, inputs, out, formatName, error)
               && checkOutputFormats (options, options.plan.bitrateKbps != 0, error) && choosePlots (options, plot, error);
    }

    // A lossy file decodes to a little more or less than its input (the
    // codec's frames); more than this missing is a file cut short.
    constexpr double lossyLengthToleranceSeconds = 0.1;

    /** Whether an output that --skip-existing would keep is whole: it reads
        through without damage, with the input's channels and its length. */
    bool isCompleteOutput (const juce::File& output, const QuorlinHost::AudioFileReader& input, const RenderPlan& plan, juce::String& why)
    {
        QuorlinHost::AudioFileReader reader;

        if (! reader.open (output, why) || ! reader.checkWholeData (why))
        {
            why = why.fromFirstOccurrenceOf (output.getFullPathName() + ": ", false, false);
            return false;
        }

        if (const auto channels = OutputShape::channelsFor (plan, input.getNumChannels()); reader.getNumChannels() != channels)
        {
            why = "it has " + juce::String (reader.getNumChannels()) + " channels, the render writes " + juce::String (channels);
            return false;
        }

        const auto seconds = (double) reader.getLength() / reader.getSampleRate();
        const auto inputSeconds = (double) input.getLength() / input.getSampleRate();
        const auto exact = ! input.isDecodedByFfmpeg() && ! reader.isDecodedByFfmpeg() && reader.getSampleRate() == input.getSampleRate();

        if (exact ? reader.getLength() < input.getLength() : seconds < inputSeconds - lossyLengthToleranceSeconds)
        {
            why = "it holds " + juce::String (seconds, 2) + " s of its input's " + juce::String (inputSeconds, 2) + " s";
            return false;
        }

        return true;
    }

    /** How many times a file is streamed as a rule: the plan's passes, the pass through the plug-in
        that the voice levelling follows where it lifts speech, and for a lossy output each read-back
        of the encoded file, with a target usually two encodings. */
    int expectedPassesOf (const RenderPlan& plan, const juce::File& output)
    {
        const auto format = QuorlinHost::outputFormatFor (output);
        const auto lossy = format.has_value() && QuorlinHost::isLossy (*format);
        const auto encodings = lossy && plan.targetLufs.has_value() ? 2 : 1;
        return plan.passes() + (plan.levelVoices ? 1 : 0) + (lossy ? 2 * encodings - 1 : 0);
    }

    /** Every input readable and of a channel count the plug-in takes, before any output is written. */
    bool checkInputs (RenderOptions& options, juce::String& error)
    {
        for (int i = 0; i < options.inputs.size(); ++i)
        {
            const auto& input = options.inputs.getReference (i);
            QuorlinHost::AudioFileReader reader;

            if (! reader.open (input, error) || ! checkChannelCount (input, reader.getNumChannels(), error))
                return false;

            // Opus takes at most 256 kb/s a channel.
            const auto channels = OutputShape::channelsFor (options.plan, reader.getNumChannels());
            const auto rate = OutputShape::rateFor (options.plan, reader.getSampleRate());

            if (QuorlinHost::outputFormatFor (options.outputs[i]) == QuorlinHost::OutputFormat::opus
                && options.plan.bitrateKbps > maxOpusKbpsPerChannel * channels)
            {
                error = "--bitrate for a mono Opus output must be at most " + juce::String (maxOpusKbpsPerChannel) + " (kb/s); "
                        + (options.plan.mono ? juce::String ("--mono is given") : input.getFileName() + " is mono");
                return false;
            }

            const auto highestMp3 = QuorlinHost::highestMp3KbpsFor (rate);

            if (QuorlinHost::outputFormatFor (options.outputs[i]) == QuorlinHost::OutputFormat::mp3
                && options.plan.bitrateKbps > highestMp3)
            {
                error = "--bitrate for an MP3 output of " + input.getFileName() + " (" + juce::String (rate, 0)
                        + " Hz) must be at most " + juce::String (highestMp3) + " (kb/s): MP3 holds no more at that rate";
                return false;
            }

            if (options.skipped[i] && ! isCompleteOutput (options.outputs[i], reader, options.plan, error))
            {
                std::cerr << "quorlin-host: " << QuorlinHost::printable (options.outputs[i].getFullPathName() + " is not a complete output (" + error)
                          << "): rendering it again\n";
                error.clear();
                options.skipped.set (i, false);
            }

            // Shaped (--mono, --sample-rate) first, in one pass over the input: the
            // passes after it stream the shaped length.
            const auto shapes = OutputShape::changes (options.plan, reader.getNumChannels(), reader.getSampleRate());
            const auto shapedLength = QuorlinHost::Resampler::lengthAt (reader.getLength(), reader.getSampleRate(),
                                                                        OutputShape::rateFor (options.plan, reader.getSampleRate()));
            options.lengths.push_back (options.skipped[i] ? 0 : shapedLength);
            options.expectedPasses.push_back (expectedPassesOf (options.plan, options.outputs[i]) + (shapes ? 1 : 0));
        }

        return true;
    }

    // An encoder's average below this share of the rate asked is reported.
    constexpr double encodedShortfall = 0.9;

    /** Whether the written file measures within the tolerance of the target.
        The gain alone does not say: the measure leaves out every block below
        -70 LUFS, so near that gate the quiet parts drop out as the gain
        lowers them, and the rest measures louder than the target. */
    bool lands (const RenderPlan& plan, const FileOutcome& outcome)
    {
        // Silence has no finite loudness and so never counts as landing, whatever the target is.
        return plan.targetLufs.has_value() && std::isfinite (outcome.after.integratedLufs)
               && std::abs (outcome.after.integratedLufs - *plan.targetLufs) <= targetToleranceLu;
    }

    // A range this much wider after the render is the pauses lifted, not the speech spread.
    constexpr double risenRangeLu = 1.0;

    juce::String describeText (const juce::File& in, const juce::File& out, const RenderPlan& plan, const FileOutcome& outcome)
    {
        juce::String text;
        text << QuorlinHost::printable (in.getFileName() + " -> " + out.getFullPathName()) << "\n";

        if (plan.autoPreGain || plan.preGainDb != 0.0)
            text << "  pre-gain: " << signedFigure (outcome.preGainDb) << " dB" << (plan.autoPreGain ? " (auto)" : "") << "\n";

        if (plan.levelVoices)
            text << "  level voices: " << signedFigure (outcome.levelVoicesDb.getStart()) << " to "
                 << signedFigure (outcome.levelVoicesDb.getEnd()) << " dB\n";

        if (plan.bitrateKbps > 0 && outcome.encodedKbps > 0.0 && outcome.encodedKbps < plan.bitrateKbps * encodedShortfall)
            text << "  bit rate: " << juce::roundToInt (outcome.encodedKbps) << " kb/s as encoded (" << plan.bitrateKbps
                 << " asked: the encoder gives no more for this audio)\n";

        text << "  before: " << QuorlinHost::describe (outcome.before) << "\n"
             << "  after:  " << QuorlinHost::describe (outcome.after) << "\n";

        const auto& before = outcome.before;
        const auto& after = outcome.after;

        if (std::isfinite (before.integratedLufs) && std::isfinite (after.integratedLufs))
        {
            const auto rangeChange = after.rangeLu - before.rangeLu;
            text << "  change: loudness " << signedFigure (after.integratedLufs - before.integratedLufs)
                 << " LU, range " << signedFigure (rangeChange) << " LU";

            // The plug-in lifts what is quiet, the pauses and the room noise in
            // them too, which then count in the range as the speech does.
            if (! plan.levelVoices && rangeChange >= risenRangeLu)
                text << " (the plug-in lifted the pauses into the range; --level-voices evens out the talkers and keeps the pauses down)";

            text << "\n";
        }

        if (plan.targetLufs.has_value())
        {
            const auto target = juce::String (*plan.targetLufs, 1) + " LUFS";

            if (! std::isfinite (after.integratedLufs))
                text << "  target: " << target << " not reached: the output is silent\n";
            else if (outcome.heldByGainBound || outcome.heldByLimiterBound)
                text << heldTargetLine (*plan.targetLufs, plan.maxTruePeakDbtp, outcome.heldByGainBound, outcome.heldByLimiterBound,
                                        outcome.gainDb, after.integratedLufs);
            else if (outcome.missedByEncoder)
                text << "  target: " << target << " not reached: after " << outcome.encodings
                     << (outcome.encodings == 1 ? " encoding" : " encodings") << " the decoded file gives " << juce::String (after.integratedLufs, 1) << " LUFS\n";
            else if (outcome.heldByCeiling)
                text << "  target: " << target << " not reached: the true-peak ceiling of "
                     << juce::String (plan.maxTruePeakDbtp, 1) << " dBTP held it even with the limiter, at a gain of "
                     << signedFigure (outcome.gainDb) << " dB, giving " << juce::String (after.integratedLufs, 1) << " LUFS\n";
            else if (! lands (plan, outcome))
                text << "  target: " << target << " not reached: a gain of " << signedFigure (outcome.gainDb)
                     << " dB gives " << juce::String (after.integratedLufs, 1)
                     << " LUFS\n";
            else
                text << "  target: " << target << " reached with a gain of " << signedFigure (outcome.gainDb) << " dB\n";

            // Less than this is no gain reduction a figure of one decimal shows.
            constexpr auto leastShownReductionDb = 0.05;

            if (outcome.limited && outcome.limiterLargestDb < leastShownReductionDb)
                text << "  limiter: did not act (the true peak stayed under the ceiling of " << juce::String (plan.maxTruePeakDbtp, 1)
                     << " dBTP)\n";
            else if (outcome.limited)
                text << "  limiter: at most -" << juce::String (outcome.limiterLargestDb, 1) << " dB, typically -"
                     << juce::String (outcome.limiterTypicalDb, 1) << " dB where it acted\n";
        }

        return text;
    }

    /** A figure as JSON, rounded like the text report: the framework's writer
        would print the double nearest the rounded value with all its digits. */
    juce::String jsonText (const juce::String& text)
    {
        return juce::JSON::toString (juce::var (text), true);
    }

    juce::String loudnessJson (const QuorlinHost::Loudness& loudness)
    {
        return "{\"integratedLufs\": " + jsonFigure (loudness.integratedLufs)
               + ", \"rangeLu\": " + jsonFigure (loudness.rangeLu)
               + ", \"truePeakDbtp\": " + jsonFigure (loudness.truePeakDbtp) + "}";
    }

    juce::String describeSkipped (const juce::File& in, const juce::File& out, bool json)
    {
        if (json)
            return "{\"input\": " + jsonText (in.getFullPathName()) + ", \"output\": " + jsonText (out.getFullPathName())
                   + ", \"skipped\": true}\n";

        return QuorlinHost::printable (in.getFileName() + " -> " + out.getFullPathName()) + "\n  skipped: the output exists\n";
    }

    juce::String describeJson (const juce::File& in, const juce::File& out, const RenderPlan& plan, const FileOutcome& outcome)
    {
        const auto reached = ! outcome.heldByCeiling && ! outcome.heldByGainBound && ! outcome.heldByLimiterBound
                             && ! outcome.missedByEncoder && lands (plan, outcome);
        juce::String text;
        text << "{\"input\": " << jsonText (in.getFullPathName())
             << ", \"output\": " << jsonText (out.getFullPathName())
             << ", \"before\": " << loudnessJson (outcome.before)
             << ", \"after\": " << loudnessJson (outcome.after)
             << ", \"preGainDb\": " << jsonFigure (outcome.preGainDb)
             << ", \"levelVoicesDb\": "
             << (plan.levelVoices ? "{\"min\": " + jsonFigure (outcome.levelVoicesDb.getStart())
                                        + ", \"max\": " + jsonFigure (outcome.levelVoicesDb.getEnd()) + "}"
                                  : juce::String ("null"))
             << ", \"gainDb\": " << jsonFigure (outcome.gainDb)
             << ", \"targetLufs\": " << (plan.targetLufs.has_value() ? jsonFigure (*plan.targetLufs) : juce::String ("null"))
             << ", \"targetReached\": " << (plan.targetLufs.has_value() ? (reached ? "true" : "false") : "null")
             << ", \"limiterReductionDb\": "
             << (outcome.limited ? "{\"largest\": " + jsonFigure (outcome.limiterLargestDb) + ", \"typical\": "
                                       + jsonFigure (outcome.limiterTypicalDb) + "}"
                                 : juce::String ("null"))
             << ", \"bitrateKbps\": " << (outcome.encodedKbps > 0.0 ? jsonFigure (outcome.encodedKbps, 1) : juce::String ("null"))
             << ", \"seconds\": " << jsonFigure (outcome.seconds, 3) << "}\n";
        return text;
    }

    /** Each file's place among the files that are rendered: a skipped file ends at once, so the files that
        are rendered run in rounds among themselves. */
    std::vector<int> renderIndices (const RenderOptions& options)
    {
        std::vector<int> renderIndex ((size_t) options.inputs.size());

        // A skipped file gets the current number without using it up: for render, skip, render the
        // result is 0, 1, 1. The skipped file's number is never read, as its job returns before
        // that.
        for (int i = 0, rendered = 0; i < options.inputs.size(); ++i)
            renderIndex[(size_t) i] = options.skipped[i] ? rendered : rendered++;

        return renderIndex;
    }

    /** One file's lines, or its message and its name among the failed. */
    void report (const RenderOptions& options, int i, const FileOutcome& outcome, juce::StringArray& failed)
    {
        if (options.skipped[i])
        {
            if (! options.quiet || options.json)
                std::cout << describeSkipped (options.inputs[i], options.outputs[i], options.json) << std::flush;
            return;
        }

        // What of the input's tags was left out, whether or not the render went on.
        for (const auto& note : outcome.notes)
            std::cerr << "quorlin-host: note: " << QuorlinHost::printable (options.inputs[i].getFullPathName() + ": " + note) << std::endl;

        if (! outcome.ok)
        {
            fail (outcome.error);
            failed.add (options.inputs[i].getFileName());
            return;
        }

        if (options.quiet && ! options.json)
            return;

        const auto& describe = options.json ? describeJson : describeText;
        std::cout << describe (options.streams.shown (options.inputs[i]), options.streams.shown (options.outputs[i]), options.plan, outcome)
                  << std::flush;
    }

    /** A folder made where it does not exist yet, and checked to take files. */
    bool makeFolder (const juce::File& folder, juce::String& error)
    {
        if (folder == juce::File() || folder.isDirectory())
            return true;

        if (const auto why = QuorlinHost::makeFolders (folder); why.isNotEmpty())
        {
            error = "cannot create the folder " + folder.getFullPathName() + ": " + why;
            return false;
        }

        if (const auto why = QuorlinHost::whyFolderCannotTakeFiles (folder); why.isNotEmpty())
        {
            error = "cannot write into " + folder.getFullPathName() + ": " + why;
            return false;
        }

        return true;
    }

    /** The output folder and the pictures' folder, made where they do not exist yet. */
    bool makeOutputFolders (const RenderOptions& options, juce::String& error)
    {
        return makeFolder (options.outputFolder, error) && makeFolder (options.plotFolder, error);
    }

    /** Renders every file not skipped, reporting each in the order given as soon as it and those before
        it are done; the names of those that failed. */
    juce::StringArray renderAll (const RenderOptions& options)
    {
        const auto count = options.inputs.size();
        const auto toRender = count - (int) std::count (options.skipped.begin(), options.skipped.end(), true);
        const auto renderIndex = renderIndices (options);
        std::vector<FileOutcome> outcomes ((size_t) count);
        juce::StringArray failed;
        RenderProgress progress (options.lengths, options.expectedPasses, options.plan.autoPreGain || options.plan.levelVoices);
        ProgressBar bar (options.quiet);

        const auto showProgress = [&] {
            const auto files = count > 1 ? std::to_string (progress.filesDone()) + "/" + std::to_string (count) + " files"
                                         : std::string();
            bar.show (progress.fraction(), files);
        };

        const auto atOnce = runBatch (
            count, options.jobs,
            [&] (int i) {
                if (! options.skipped[i])
                {
                    auto plan = options.plan;
                    plan.pipelined = hasCoresToSpare (renderIndex[(size_t) i], toRender, options.jobs);
                    plan.outputReplacing = options.replaceable[i] ? QuorlinHost::Replacing::allowed : QuorlinHost::Replacing::never;
                    plan.plotReplacing = options.force || options.skipExisting ? QuorlinHost::Replacing::allowed : QuorlinHost::Replacing::never;
                    outcomes[(size_t) i] = renderFile (plan, options.inputs[i], options.outputs[i], options.plots[i],
                                                       progress.framesOf (i));
                }

                progress.markDone (i);
            },
            [&] (int i) {
                showProgress();
                bar.finish();
                report (options, i, outcomes[(size_t) i], failed);
            },
            showProgress);

        if (atOnce < juce::jmin (options.jobs, toRender))
            std::cerr << "quorlin-host: note: " << atOnce << (atOnce == 1 ? " file" : " files") << " at a time, not "
                      << juce::jmin (options.jobs, toRender) << ": the system would start no more threads" << std::endl;

        return failed;
    }
}

/** The render command; runRender() turns what a limit of the system throws into a message. */
static int renderAndReport (Arguments& args)
{
    RenderOptions options;
    juce::String error;

    if (! parseOptions (args, options, error) || ! checkInputs (options, error))
        return fail (error);

    limitReservedMemory (juce::jmin (options.jobs, (int) std::count (options.skipped.begin(), options.skipped.end(), false)));

    // Settings are checked once on a loaded plug-in before any file is touched.
    // The instance lives until the end, so the plug-in's framework is not shut
    // down and started again between files whose instances come and go.
    const auto probe = loadOrReport (options.bundle, 48000.0, options.plan.blockSize);

    if (probe.instance == nullptr)
        return 1;

    if (! applySettings (*probe.instance, options.preset, options.settings, error))
        return fail (error);

    options.plan.plugin = probe.description;

    if (! makeOutputFolders (options, error))
        return fail (error);

    options.plan.configure = [&options] (juce::AudioPluginInstance& plugin, juce::String& why) {
        return applySettings (plugin, options.preset, options.settings, why);
    };

    const auto failed = renderAll (options);
    const auto count = options.inputs.size();

    if (failed.isEmpty())
        return options.streams.sendOutput (error) ? 0 : fail (error);

    if (count > 1)
        return fail (juce::String (failed.size()) + " of " + juce::String (count) + " files failed: " + failed.joinIntoString (", "));

    return 1;
}

int runRender (Arguments& args)
{
    // Each file catches what a limit of the system throws at it; this is for
    // what is left, before or between the files: a message, never an abort.
    return runFailingOnLimits ([&args] { return renderAndReport (args); });
}
