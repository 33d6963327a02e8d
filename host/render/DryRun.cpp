#include "DryRun.h"

#include "InputFile.h"
#include "RenderPasses.h"

#include <new>
#include <system_error>

namespace
{
    void runPasses (const RenderPlan& plan, const juce::File& input, std::atomic<juce::int64>& framesRead, DryRun& run)
    {
        auto& outcome = run.outcome;
        QuorlinHost::AudioFileReader reader;

        if (! openInput (input, reader, outcome.error))
            return;

        PreparedPlugin plugin (plan, reader.getNumChannels(), { reader.getSampleRate(), plan.blockSize, plan.keepLatency }, outcome.error);

        if (plugin.instance == nullptr)
            return;

        RenderPasses passes (plan, reader, plugin, framesRead, outcome);

        if (! passes.measureInput() || ! passes.measureTarget() || ! passes.measureOutput())
            return;

        if (passes.leveller != nullptr)
            run.turns = passes.leveller->turnLevels();

        outcome.before = passes.before;
        outcome.after = passes.after;
        outcome.ok = true;
    }
}

DryRun dryRunFile (const RenderPlan& plan, const juce::File& input, std::atomic<juce::int64>& framesRead)
{
    DryRun run;
    const auto reason = "cannot analyse " + input.getFullPathName() + ": ";

    try
    {
        runPasses (plan, input, framesRead, run);
    }
    catch (const std::bad_alloc&)
    {
        run = {};
        run.outcome.error = reason + "out of memory";
    }
    catch (const std::system_error& e)
    {
        run = {};
        run.outcome.error = reason + "the system refused a thread or resource: " + juce::String (e.code().message());
    }

    return run;
}
