#include "LevelOptions.h"

#include "OptionValues.h"

#include "render/InputStaging.h"
#include "text/MessageText.h"
#include "text/NumberText.h"

bool takeLevelOptions (Arguments& args, RenderPlan& plan, juce::String& error)
{
    std::optional<double> preGain;
    juce::String preGainText;

    if (! takeTarget (args, plan.targetLufs, plan.maxTruePeakDbtp, error) || ! args.takeOption ("--pre-gain", preGainText, error))
        return false;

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
