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
    processor.prepareToPlay (processor.getSampleRate(), processor.getBlockSize());
}
