#include "RenderJob.h"

#include "InputFile.h"
#include "LoudnessPicture.h"
#include "OutputChoice.h"
#include "OutputShape.h"
#include "RenderPasses.h"

FileOutcome renderFile (const RenderPlan& plan, const juce::File& input, const juce::File& output,
                        const juce::File& plot, std::atomic<juce::int64>& framesRead)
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

    if (passes.trace != nullptr && ! drawLoudnessPicture (*passes.trace, plan, outcome, passes.leveller.get(), passes.limiter.get(), input, plot, error))
        return outcome;

    outcome.before = passes.before;
    outcome.after = passes.after;
    outcome.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    outcome.ok = true;
    return outcome;
}
