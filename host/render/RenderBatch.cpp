#include "RenderBatch.h"

#include <juce_events/juce_events.h>

#include <sched.h>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

int runBatch (int count, int numThreads, const std::function<void (int)>& job,
              const std::function<void (int)>& finished, const std::function<void()>& idle)
{
    const auto done = std::make_unique<std::atomic<bool>[]> ((size_t) juce::jmax (1, count));
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;
    const auto runJob = [&] (int index) {
        job (index);
        done[(size_t) index] = true;
    };

    try
    {
        workers.reserve ((size_t) juce::jlimit (1, juce::jmax (1, count), numThreads));

        for (int i = 0; i < juce::jlimit (1, juce::jmax (1, count), numThreads); ++i)
            workers.emplace_back ([&] {
                for (auto index = next++; index < count; index = next++)
                    runJob (index);
            });
    }
    catch (const std::system_error&)
    {
        // The system starts no more threads (a process limit, no memory
        // left): the batch goes on with the workers it has.
    }

    for (int reported = 0; reported < count;)
    {
        while (reported < count && done[(size_t) reported])
            finished (reported++);

        if (reported >= count)
            break;

        // Without any worker the jobs run here, one at a time; calls they
        // hand the message thread are made at once.
        if (workers.empty())
        {
            runJob (next++);
            continue;
        }

        idle();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    for (auto& worker : workers)
        worker.join();

    return juce::jmax (1, (int) workers.size());
}

void limitReservedMemory (int filesAtOnce)
{
    // Each thread that allocates would otherwise get a heap of its own, each
    // reserving 64 MB of address space, and a stack the size of the stack
    // limit (8 MB): far more than a render uses, and what a limit on address
    // space (ulimit -v) counts. Files rendered at once meet in a shared heap,
    // so each has one of its own up to eight, unless the address space is
    // limited; a single file's threads share one.
    rlimit addressSpace {};
    const auto limited = ::getrlimit (RLIMIT_AS, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY;
    constexpr int mostHeaps = 8;
    constexpr size_t stackBytes = 2u << 20;
    ::mallopt (M_ARENA_MAX, limited ? 1 : juce::jlimit (1, mostHeaps, filesAtOnce));

    // Blocks from this size up are mapped on their own and given back whole
    // when freed; left to itself the heap raises the size to that of the
    // largest block freed, and keeps the address space of the ones below.
    constexpr int ownMappingBytes = 256 << 10;
    ::mallopt (M_MMAP_THRESHOLD, ownMappingBytes);

    pthread_attr_t attributes;

    if (::pthread_attr_init (&attributes) == 0)
    {
        if (::pthread_attr_setstacksize (&attributes, stackBytes) == 0)
            ::pthread_setattr_default_np (&attributes);

        ::pthread_attr_destroy (&attributes);
    }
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
