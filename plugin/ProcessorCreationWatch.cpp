#include "ProcessorCreationWatch.h"

#include "QuorlinProcessor.h"

namespace
{
    thread_local ProcessorCreationWatch* innermostWatch = nullptr;
}

ProcessorCreationWatch::ProcessorCreationWatch() noexcept : outer (innermostWatch)
{
    innermostWatch = this;
}

ProcessorCreationWatch::~ProcessorCreationWatch()
{
    innermostWatch = outer;
}

void ProcessorCreationWatch::noteCreated (QuorlinProcessor& newProcessor) noexcept
{
    if (innermostWatch != nullptr)
        innermostWatch->processor = &newProcessor;
}

void restartProcessing (QuorlinProcessor& processor)
{
    // The rate the compressor was last prepared at: the framework's own figure
    // is only set by wrappers that call setRateAndBufferSizeDetails.
    processor.prepareToPlay (processor.dsp.sampleRate, processor.getBlockSize());
}
