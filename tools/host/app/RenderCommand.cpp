/*
 * Renders audio files through a plug-in from the command line. runRender turns the arguments into
 * a RenderOptions, checks the channel count of the inputs, tries the settings on a probe plug-in,
 * and only then creates the output folder and renders the files in turn. The helpers return false
 * and put the reason in a shared error string, which runRender hands to fail. The first failure
 * ends the run, and outputs already written are not removed.
 */
#include "Commands.h"

#include "ProgressBar.h"
#include "hosting/AudioFiles.h"
#include "hosting/Loudness.h"
#include "hosting/OfflineRenderer.h"
#include "hosting/PluginParameters.h"
#include "hosting/Presets.h"

#include <cmath>
#include <iostream>

namespace
{
    // inputs and outputs run in parallel: outputs[i] is the target of inputs[i], so both must be
    // appended together.
    struct RenderOptions
    {
        juce::File bundle;
        juce::Array<juce::File> inputs, outputs;
        juce::File outputFolder; // set when the outputs go into a folder, made once the settings pass
        juce::StringArray settings;
        juce::String preset;
        int blockSize = 512;
        bool asFloat = false, keepLatency = false, force = false;
    };

    bool parseOptions (Arguments& args, RenderOptions& options, juce::String& error)
    {
        // Both start empty, and empty is read below as "option not given".
        juce::String out, block;
        options.asFloat = args.takeFlag ("--float");
        options.keepLatency = args.takeFlag ("--keep-latency");
        options.force = args.takeFlag ("--force");

        juce::StringArray inputs;

        if (! chooseBundle (args, options.bundle, error)
            || ! args.takeOption ("-o", out, error)
            || ! args.takeOption ("--block", block, error)
            || ! args.takeOption ("--preset", options.preset, error)
            || ! args.takeAll ("--set", options.settings, error)
            || ! args.positional (inputs, error))
            return false;

        if (inputs.isEmpty() || out.isEmpty())
        {
            error = "render needs input files and -o OUT_OR_DIR";
            return false;
        }

        if (block.isNotEmpty())
        {
            options.blockSize = block.getIntValue();

            // getIntValue stops at the first character that is not a digit, so "512k" would pass
            // as 512; containsOnly rejects it, and a minus sign too.
            if (! block.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
            {
                error = "--block must be a whole number from 1 to 65536";
                return false;
            }
        }

        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto target = cwd.getChildFile (out);
        // One of three things selects folder mode: the target is an existing folder, there are
        // several inputs, or the name ends in a slash. With the single input a.flac, "-o out/"
        // gives out/a.wav even if out does not exist yet, while "-o out.wav" names the file
        // itself.
        const auto intoFolder = target.isDirectory() || inputs.size() > 1 || out.endsWithChar ('/');

        for (const auto& input : inputs)
        {
            const auto in = cwd.getChildFile (input);
            const auto output = intoFolder ? target.getChildFile (in.getFileNameWithoutExtension() + ".wav") : target;

            // This comes before the --force test, so --force cannot make a file overwrite its own
            // input.
            if (output == in)
            {
                error = "the output " + output.getFullPathName() + " would replace its input";
                return false;
            }

            // Only names without extension reach the folder, so x/a.wav and y/a.flac collide on
            // a.wav. The array holds the outputs of earlier inputs, so the second of the pair is
            // reported.
            if (options.outputs.contains (output))
            {
                error = "two inputs would both be written to " + output.getFullPathName();
                return false;
            }

            if (output.exists() && ! options.force)
            {
                error = output.getFullPathName() + " exists (use --force to replace it)";
                return false;
            }

            // A missing folder is an error only for a single output file; in folder mode runRender
            // creates it later.
            if (! intoFolder && ! output.getParentDirectory().isDirectory())
            {
                error = "cannot write " + output.getFullPathName() + ": its folder does not exist";
                return false;
            }

            if (! intoFolder && ! output.getParentDirectory().hasWriteAccess())
            {
                error = "cannot write " + output.getFullPathName() + ": the folder is not writable";
                return false;
            }

            options.inputs.add (in);
            options.outputs.add (output);
        }

        // An empty File tells runRender that there is no folder to create.
        options.outputFolder = intoFolder ? target : juce::File();
        return true;
    }

    /** Applies the preset and then each ID=VALUE, so --set overrides the preset. */
    bool applySettings (juce::AudioPluginInstance& plugin, const RenderOptions& options, juce::String& error)
    {
        if (options.preset.isNotEmpty()
            && ! QuorlinHost::applyPreset (plugin, QuorlinHost::resolvePreset (options.preset), error))
            return false;

        for (const auto& setting : options.settings)
        {
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            // The split is at the first "=", so later ones stay in the value. Only the ID is
            // trimmed: "gain = 3" gives "gain" and " 3".
            const auto value = setting.fromFirstOccurrenceOf ("=", false, false);
            auto* parameter = QuorlinHost::findParameter (plugin, id);

            // Without "=", upToFirstOccurrenceOf returns the whole text, so "gain" alone would
            // look like a valid ID with an empty value. This test tells it from "gain=".
            if (! setting.containsChar ('=') || id.isEmpty())
            {
                error = "--set needs ID=VALUE, got \"" + setting + "\"";
                return false;
            }

            if (parameter == nullptr)
            {
                error = "unknown parameter ID \"" + id + "\" (known: " + QuorlinHost::parameterIds().joinIntoString (", ") + ")";
                return false;
            }

            if (! QuorlinHost::setPlainValue (*parameter, value, error))
            {
                // The right side is built before the assignment, so the reason left by
                // setPlainValue survives behind the prefix.
                error = "--set " + id + ": " + error;
                return false;
            }
        }

        return true;
    }

    // Used twice per file: by checkInputs before anything is written, and by renderFile on the
    // samples it has read.
    bool checkChannelCount (const juce::File& file, int channels, juce::String& error)
    {
        if (channels == 1 || channels == 2)
            return true;

        error = file.getFullPathName() + " has " + juce::String (channels)
              + " channels; only mono and stereo files can be rendered";
        return false;
    }

    /** Every input readable and of a channel count the plug-in takes, before any output is written. */
    bool checkInputs (const RenderOptions& options, juce::String& error)
    {
        for (const auto& input : options.inputs)
        {
            auto channels = 0;

            if (! QuorlinHost::readChannelCount (input, channels, error) || ! checkChannelCount (input, channels, error))
                return false;
        }

        return true;
    }

    // Negative numbers bring their own minus, so only the plus is added: 2.34 becomes "+2.3" and
    // zero "+0.0".
    juce::String signedFigure (double value)
    {
        return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
    }

    // Keeps the input's bit depth when it is one of the four listed, so 16 stays 16; another
    // depth, such as 12 or 20, becomes 24. The float flag overrides both.
    int outputBits (const QuorlinHost::AudioFile& input, bool asFloat)
    {
        if (asFloat)
            return 32;

        for (const auto bits : { 8, 16, 24, 32 })
            if (input.bitsPerSample == bits)
                return bits;

        return 24;
    }

    bool renderFile (const RenderOptions& options, int index, juce::String& error)
    {
        const auto& inFile = options.inputs[index];
        const auto& outFile = options.outputs[index];
        QuorlinHost::AudioFile input;

        if (! QuorlinHost::readAudioFile (inFile, input, error))
            return false;

        const auto channels = input.samples.getNumChannels();

        if (! checkChannelCount (inFile, channels, error))
            return false;

        juce::String loadError;
        // Each file gets a new instance at its own sample rate, so neither the probe nor the
        // previous file's instance is reused.
        auto plugin = QuorlinHost::loadPlugin (options.bundle, input.sampleRate, options.blockSize, loadError);

        if (plugin.instance == nullptr)
        {
            error = loadError;
            return false;
        }

        if (! QuorlinHost::setChannelCount (*plugin.instance, channels))
        {
            error = "the plug-in refused a " + juce::String (channels == 1 ? "mono" : "stereo") + " layout";
            return false;
        }

        // The probe in runRender was a separate instance, so the settings have to be applied again
        // here.
        if (! applySettings (*plugin.instance, options, error))
            return false;

        std::cout << inFile.getFileName() << " -> " << outFile.getFullPathName() << std::endl;

        ProgressBar progress;
        QuorlinHost::AudioFile output;
        output.sampleRate = input.sampleRate;
        output.bitsPerSample = outputBits (input, options.asFloat);
        // The whole output is held in memory. The callback borrows progress, which has to outlive
        // this call.
        output.samples = QuorlinHost::renderOffline (*plugin.instance, input.samples,
                                                     { input.sampleRate, options.blockSize, options.keepLatency },
                                                     [&progress] (double done) { progress.show (done); });
        progress.finish();

        if (! QuorlinHost::writeWavFile (outFile, output, error))
            return false;

        // Measured on the samples in memory, not on the written file, and only after the write has
        // succeeded.
        const auto before = QuorlinHost::measureLoudness (input.samples, input.sampleRate);
        const auto after = QuorlinHost::measureLoudness (output.samples, output.sampleRate);
        std::cout << "  before: " << QuorlinHost::describe (before) << "\n"
                  << "  after:  " << QuorlinHost::describe (after) << std::endl;

        // Silence has no finite integrated loudness, and a difference would then be infinite or
        // not a number, so the line is left out. From -23.0 to -16.0 LUFS it prints "+7.0 LU".
        if (std::isfinite (before.integratedLufs) && std::isfinite (after.integratedLufs))
            std::cout << "  change: loudness " << signedFigure (after.integratedLufs - before.integratedLufs)
                      << " LU, range " << signedFigure (after.rangeLu - before.rangeLu) << " LU" << std::endl;

        return true;
    }
}

int runRender (Arguments& args)
{
    RenderOptions options;
    juce::String error;

    if (! parseOptions (args, options, error) || ! checkInputs (options, error))
        return fail (error);

    // Settings are checked once on a loaded plug-in before any file is touched.
    {
        // The inner scope destroys the probe before rendering begins. Its 48000 Hz is independent
        // of the inputs, whose own rates are used in renderFile.
        auto probe = loadOrReport (options.bundle, 48000.0, options.blockSize);

        // loadOrReport takes no error string, so there is no text to pass to fail here.
        if (probe.instance == nullptr)
            return 1;

        if (! applySettings (*probe.instance, options, error))
            return fail (error);
    }

    if (options.outputFolder != juce::File() && ! options.outputFolder.isDirectory()
        && ! options.outputFolder.createDirectory())
        return fail ("cannot create the folder " + options.outputFolder.getFullPathName());

    for (int i = 0; i < options.inputs.size(); ++i)
        if (! renderFile (options, i, error))
            return fail (error);

    return 0;
}
