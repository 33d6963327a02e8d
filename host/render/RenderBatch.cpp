#include "RenderBatch.h"

#include <juce_events/juce_events.h>

#include <sched.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

void runBatch (int count, int numThreads, const std::function<void (int)>& job,
               const std::function<void (int)>& finished, const std::function<void()>& idle)
{
    const auto done = std::make_unique<std::atomic<bool>[]> ((size_t) juce::jmax (1, count));
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;

    for (int i = 0; i < juce::jlimit (1, juce::jmax (1, count), numThreads); ++i)
        workers.emplace_back ([&] {
            for (auto index = next++; index < count; index = next++)
            {
                job (index);
                done[(size_t) index] = true;
            }
        });

    for (int reported = 0; reported < count;)
    {
        while (reported < count && done[(size_t) reported])
            finished (reported++);

        if (reported < count)
        {
            idle();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    for (auto& worker : workers)
        worker.join();
}

int usableCores()
{
    cpu_set_t cpus;
    CPU_ZERO (&cpus);

    if (sched_getaffinity (0, sizeof (cpus), &cpus) == 0)
        return juce::jmax (1, CPU_COUNT (&cpus));

    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

bool hasCoresToSpare (int index, int count, int numThreads)
{
    const auto atOnce = index < numThreads ? juce::jmin (count, numThreads) : count - index;
    return numThreads >= 2 * atOnce;
}
