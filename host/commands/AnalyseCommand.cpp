#include "Commands.h"
#include "CommandSupport.h"
#include "NamedTargets.h"

#include "audiofiles/AudioFiles.h"
#include "levelling/VoiceLeveller.h"
#include "render/InputFile.h"
#include "render/SplitMeter.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    /** What one file measures, as read, and with the voice levelling the gains it would apply. */
    struct Analysis
    {
        QuorlinHost::Loudness loudness;
        std::optional<juce::Range<double>> levelVoicesDb;
    };

    bool analyse (const juce::File& input, bool levelVoices, Analysis& analysis, juce::String& error)
    {
        QuorlinHost::AudioFileReader reader;

        if (! openInput (input, reader, error))
            return false;

        const auto channels = reader.getNumChannels();
        SplitMeter meter (channels, reader.getSampleRate());
        auto leveller = levelVoices ? std::make_unique<QuorlinHost::VoiceLeveller> (channels, reader.getSampleRate()) : nullptr;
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

            if (leveller != nullptr)
                leveller->measure (block, numFrames);
        }

        analysis.loudness = meter.result();

        if (leveller != nullptr)
        {
            leveller->plan (0.0);
            analysis.levelVoicesDb = leveller->gainRangeDb();
        }

        return true;
    }

    juce::String signedFigure (double value)
    {
        return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
    }

    juce::String jsonFigure (double value)
    {
        if (! std::isfinite (value))
            return "null";

        const auto rounded = std::round (value * 100.0) / 100.0;
        return juce::String (rounded == 0.0 ? 0.0 : rounded, 2);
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

    juce::String describeText (const juce::File& input, const Analysis& analysis)
    {
        juce::String text;
        text << input.getFileName() << "\n  loudness: " << QuorlinHost::describe (analysis.loudness) << "\n";

        if (analysis.levelVoicesDb.has_value())
            text << "  level voices would apply: " << signedFigure (analysis.levelVoicesDb->getStart()) << " to "
                 << signedFigure (analysis.levelVoicesDb->getEnd()) << " dB\n";

        for (const auto& target : namedTargets())
        {
            const auto c = complianceWith (target, analysis.loudness);
            text << "  " << juce::String (target.name).paddedRight (' ', 15) << juce::String (target.lufs, 1) << " LUFS, "
                 << juce::String (target.maxTruePeakDbtp, 1) << " dBTP: ";

            if (c.passes)
                text << "passes\n";
            else if (! std::isfinite (c.loudnessOffLu))
                text << "fails: the file is silent\n";
            else
            {
                juce::StringArray why;

                if (std::abs (c.loudnessOffLu) > target.toleranceLu)
                    why.add ((c.loudnessOffLu > 0.0 ? "loud by " : "quiet by ") + juce::String (std::abs (c.loudnessOffLu), 1) + " LU");

                if (c.truePeakOverDb > 0.0)
                    why.add ("true peak over by " + juce::String (c.truePeakOverDb, 1) + " dB");

                text << "fails: " << why.joinIntoString (", ") << "\n";
            }
        }

        return text;
    }

    juce::String describeJson (const juce::File& input, const Analysis& analysis)
    {
        const auto& l = analysis.loudness;
        juce::String text;
        text << "{\"input\": " << juce::JSON::toString (input.getFullPathName(), true) << ", \"integratedLufs\": " << jsonFigure (l.integratedLufs)
             << ", \"rangeLu\": " << jsonFigure (l.rangeLu) << ", \"truePeakDbtp\": " << jsonFigure (l.truePeakDbtp) << ", \"levelVoicesDb\": "
             << (analysis.levelVoicesDb.has_value() ? "{\"min\": " + jsonFigure (analysis.levelVoicesDb->getStart())
                                                          + ", \"max\": " + jsonFigure (analysis.levelVoicesDb->getEnd()) + "}"
                                                    : juce::String ("null"))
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
}

int runAnalyse (Arguments& args)
{
    juce::String error;
    const auto json = args.takeFlag ("--json");
    const auto levelVoices = args.takeFlag ("--level-voices");
    juce::StringArray inputs;
    juce::File bundle;

    // Every command takes --plugin; the files are measured as they are, so none is loaded.
    if (! chooseBundle (args, bundle, error) || ! args.positional (inputs, error))
        return fail (error);

    if (inputs.isEmpty())
        return fail ("analyse needs input files");

    auto failed = 0;

    for (const auto& name : inputs)
    {
        const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        Analysis analysis;

        if (input.isDirectory())
            error = input.getFullPathName() + " is a folder, not an audio file: to analyse the files in it, give them, such as "
                    + name.trimCharactersAtEnd ("/") + "/*.wav";
        else if (analyse (input, levelVoices, analysis, error))
        {
            std::cout << (json ? describeJson (input, analysis) : describeText (input, analysis)) << std::flush;
            continue;
        }

        fail (error);
        ++failed;
    }

    if (failed > 0 && inputs.size() > 1)
        return fail (juce::String (failed) + " of " + juce::String (inputs.size()) + " files could not be analysed");

    return failed > 0 ? 1 : 0;
}
