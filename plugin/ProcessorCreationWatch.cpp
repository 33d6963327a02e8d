/*
 * Links each thread's live watches into a stack through outer, and records new processors in the
 * top one.
 */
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
    // Watches must end in reverse order of creation, on the thread that made them.
    innermostWatch = outer;
}

void startOverBeforeNextBlock (QuorlinProcessor& processor) noexcept
{
    processor.startOverBeforeNextBlock();
}

void ProcessorCreationWatch::noteCreated (QuorlinProcessor& newProcessor) noexcept
{
    // Outer watches are not told and keep their earlier pointer.
    if (innermostWatch != nullptr)
        innermostWatch->processor = &newProcessor;
}
