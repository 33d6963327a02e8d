#include "RenderJob.h"

#include "AddressSpace.h"
#include "InputFile.h"
#include "LoudnessPicture.h"
#include "OutputChoice.h"
#include "OutputShape.h"
#include "RenderPasses.h"

#include <new>
#include <system_error>

namespace
{
    FileOutcome renderStages (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                              const juce::File& plot, std::atomic<juce::int64>& framesRead, bool& committed)
    {
        FileOutcome outcome;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        QuorlinHost::AudioFileReader source, shaped;
        OutputShape shape;
        auto& error = outcome.error;

        if (! openInput (input, source, error) || ! shape.apply (plan, output, source, shaped, framesRead, error))
            return outcome;

        auto& reader = shape.isApplied() ? shaped : source;

        PreparedPlugin plugin (plan, reader.getNumChannels(), { reader.getSampleRate(), plan.blockSize, plan.keepLatency }, error);

        if (plugin.instance == nullptr)
            return outcome;

        RenderPasses passes (plan, reader, plugin, framesRead, outcome);
        QuorlinHost::OutputSettings settings;
        QuorlinHost::AudioFileWriter writer;

        if (! passes.measureInput() || ! passes.measureTarget() || ! chooseOutputSettings (plan, reader, source.getBitsPerSample(), input, output, settings, error))
            return outcome;

        outcome.notes = settings.tags.notes;

        if (! passes.write (writer, output, settings, plot != juce::File()) || ! writer.commit (error))
            return outcome;

        committed = true;

        if (passes.trace != nullptr && ! drawLoudnessPicture (*passes.trace, plan, outcome, passes.leveller.get(), passes.limiter.get(), input, plot, error))
            return outcome;

        outcome.before = passes.before;
        outcome.after = passes.after;
        outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        outcome.ok = true;
        return outcome;
    }
}

FileOutcome renderFile (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                        const juce::File& plot, std::atomic<juce::int64>& framesRead)
{
    // A limit the system sets (memory, threads) fails this file alone: what
    // it had made is dropped as the stages unwind, its part file with it.
    // Out of memory beside other files at work, it starts again when its
    // turn comes, unless its output is in place already.
    AddressSpace::FileAtWork atWork;
    FileOutcome failed;
    const auto reason = "cannot render " + input.getFullPathName() + ": ";
    auto committed = false;

    try
    {
        for (;;)
        {
            try
            {
                AddressSpace::FileAtWork::requireRoom();
                return renderStages (plan, input, output, plot, framesRead, committed);
            }
            catch (const std::bad_alloc&)
            {
                if (committed || ! atWork.startOverAfterRunningOut())
                    throw;
            }
        }
    }
    catch (const std::bad_alloc&)
    {
        failed.error = reason + "out of memory";
    }
    catch (const std::system_error& e)
    {
        failed.error = reason + "the system refused a thread or resource: " + juce::String (e.code().message());
    }
    catch (const std::exception& e)
    {
        failed.error = reason + juce::String (e.what());
    }

    return failed;
}
