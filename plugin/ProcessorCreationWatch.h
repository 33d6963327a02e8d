#pragma once

class QuorlinProcessor;

/**
    Lets a format's entry points that wrap the framework's own find the
    processor the framework creates behind them, so they can start it over
    where the framework does not: its LV2 client prepares the processor once,
    when the instance is made, and does nothing when the host activates it.

    While a watch lives, it remembers the processor created on its thread.
    Watches nest; a processor created with none alive goes unnoticed.
*/
class ProcessorCreationWatch
{
public:
    ProcessorCreationWatch() noexcept;
    ~ProcessorCreationWatch();

    ProcessorCreationWatch (const ProcessorCreationWatch&) = delete;
    ProcessorCreationWatch& operator= (const ProcessorCreationWatch&) = delete;

    /** The last processor created on this thread since the watch began, or nullptr. */
    QuorlinProcessor* created() const noexcept { return processor; }

    /** Called by every processor as it is constructed. */
    static void noteCreated (QuorlinProcessor& newProcessor) noexcept;

private:
    QuorlinProcessor* processor = nullptr;
    ProcessorCreationWatch* outer = nullptr;
};

/** Has the processor start over before its next block, as a host's
    re-activation asks (QuorlinProcessor::startOverBeforeNextBlock), for entry
    points that know the processor only through a watch. Any thread. */
void startOverBeforeNextBlock (QuorlinProcessor& processor) noexcept;
