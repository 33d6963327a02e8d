#include "LevelOptions.h"

#include "NamedTargets.h"
#include "OptionValues.h"

#include "render/InputStaging.h"
#include "text/MessageText.h"
#include "text/NumberText.h"

bool takeLevelOptions (Arguments& args, RenderPlan& plan, juce::String& error)
{
    std::optional<double> ceiling, preGain;
    juce::String preGainText;

    juce::String targetText;

    if (! args.takeOption ("--target-lufs", targetText, error)
        || ! takeDecimal (args, "--max-true-peak", -20.0, 0.0, "a true peak from -20 to 0 (dBTP)", ceiling, error)
        || ! args.takeOption ("--pre-gain", preGainText, error))
        return false;

    // A name gives the loudness and the ceiling its publisher sets; --max-true-peak still overrides the ceiling.
    const auto* named = findNamedTarget (targetText);
    const auto number = QuorlinHost::parseDecimal (targetText);

    if (named != nullptr)
        plan.targetLufs = named->lufs;
    else if (number.has_value() && *number >= -70.0 && *number <= 0.0)
        plan.targetLufs = *number;
    else if (targetText.isNotEmpty())
    {
        error = "--target-lufs must be a loudness from -70 to 0 (LUFS) or one of " + namedTargetsText() + ", got \"" + QuorlinHost::quotedValue (targetText) + "\"";
        return false;
    }

    if (ceiling.has_value() && ! plan.targetLufs.has_value())
    {
        error = "--max-true-peak is the ceiling for --target-lufs, which is not given";
        return false;
    }

    plan.maxTruePeakDbtp = ceiling.value_or (named != nullptr ? named->maxTruePeakDbtp : -1.0);

    if (preGainText == "auto")
    {
        plan.autoPreGain = true;
    }
    else if (preGainText.isNotEmpty())
    {
        preGain = QuorlinHost::parseDecimal (preGainText);

        if (! preGain.has_value() || *preGain < minimumPreGainDb || *preGain > maximumPreGainDb)
        {
            error = "--pre-gain must be auto or a gain from -24 to +24 (dB), got \"" + QuorlinHost::quotedValue (preGainText) + "\"";
            return false;
        }

        plan.preGainDb = *preGain;
    }

    return true;
}
