#include "BlockQueue.h"

#include <system_error>
#include <utility>

BlockQueue::BlockQueue (int numChannels, int maxBlockSize, bool ownThread, Consumer c)
    : slots ((size_t) (ownThread ? numSlots : 1), juce::AudioBuffer<float> (numChannels, juce::jmax (ownThread ? chunkFrames : 1, maxBlockSize))),
      frames (slots.size(), 0),
      consumer (std::move (c))
{
    if (ownThread)
    {
        try
        {
            thread = std::thread ([this] { consumeAll(); });
        }
        catch (const std::system_error&)
        {
            // Consumed in push() instead, through the first slot, which holds any block.
        }
    }
}

BlockQueue::~BlockQueue()
{
    stop();
}

bool BlockQueue::push (const juce::AudioBuffer<float>& block, int start, int numFrames)
{
    if (! thread.joinable())
    {
        auto& copy = slots.front();

        for (int ch = 0; ch < copy.getNumChannels(); ++ch)
            copy.copyFrom (ch, 0, block, ch, start, numFrames);

        failed = failed || closed || ! consumer (copy, numFrames);
        return ! failed;
    }

    std::unique_lock<std::mutex> guard (lock);
    const auto capacity = slots.front().getNumSamples();
    jassert (numFrames <= capacity);

    if (pending + numFrames > capacity)
        commitPending();

    changed.wait (guard, [this] { return count < (int) slots.size() || failed; });

    if (failed || closed)
        return false;

    // The slot after the committed ones is the producer's alone.
    auto& chunk = slots[(size_t) ((head + count) % numSlots)];

    for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
        chunk.copyFrom (ch, pending, block, ch, start, numFrames);

    pending += numFrames;

    if (pending == capacity)
        commitPending();

    return true;
}

void BlockQueue::commitPending()
{
    if (pending == 0)
        return;

    frames[(size_t) ((head + count) % numSlots)] = pending;
    pending = 0;
    ++count;
    changed.notify_all();
}

bool BlockQueue::finish()
{
    stop();

    if (thrown != nullptr)
        std::rethrow_exception (std::exchange (thrown, nullptr));

    return ! failed;
}

void BlockQueue::stop()
{
    if (! thread.joinable())
    {
        closed = true;
        return;
    }

    {
        std::unique_lock<std::mutex> guard (lock);

        if (! closed && pending > 0)
        {
            commitPending();
        }

        closed = true;
        changed.notify_all();
    }

    thread.join();
}

void BlockQueue::consumeAll()
{
    for (;;)
    {
        int slot = 0;

        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return count > 0 || closed; });

            if (count == 0)
                return;

            slot = head;
        }

        // Consumed outside the lock: the producer only writes slots past count.
        // What it throws ends the consuming, and is thrown again by finish().
        auto ok = true;

        try
        {
            ok = failed || consumer (slots[(size_t) slot], frames[(size_t) slot]);
        }
        catch (...)
        {
            ok = false;
            const std::lock_guard<std::mutex> guard (lock);
            thrown = std::current_exception();
        }

        std::lock_guard<std::mutex> guard (lock);
        head = (head + 1) % numSlots;
        --count;
        failed = failed || ! ok;
        changed.notify_all();
    }
}
