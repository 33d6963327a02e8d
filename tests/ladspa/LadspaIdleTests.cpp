#include <gtest/gtest.h>

#include "LadspaTestHost.h"
#include "ThreadWakeups.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <unistd.h>

// What the module costs a host beyond its audio: the threads it starts (its
// message thread and the framework's timer thread) sleep until there is
// work, whether the host keeps an instance idle or runs it block by block.
// The wake-ups are counted as the kernel counts a thread's sleeps; the
// host's own thread, which runs the blocks here, is left out.

namespace
{
    // At most this many wake-ups a second, all threads of the module together.
    constexpr double wakeupAim = 50.0;
    constexpr double measuredSeconds = 3.0;

    // 1024 frames at 48 kHz, as a sound server's quantum.
    constexpr size_t quantum = 1024;

    double moduleWakeups (bool running)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        EXPECT_NE (module.descriptor, nullptr) << module.error;

        if (module.descriptor == nullptr)
            return 1.0e9;

        LadspaTestInstance instance (*module.descriptor, 48000, quantum);
        instance.activate();

        // Settled first: the parameter tree's timer slows down once nothing
        // changes.
        const auto host = (pid_t) gettid();
        const auto period = std::chrono::microseconds (quantum * 1000000 / 48000);
        const auto pass = [&] (double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);

            for (auto next = std::chrono::steady_clock::now(); next < end; next += period)
            {
                if (running)
                    instance.run (quantum);

                std::this_thread::sleep_until (next);
            }
        };

        pass (2.0);
        auto before = threadSleeps (getpid());
        const auto start = std::chrono::steady_clock::now();
        pass (measuredSeconds);
        auto after = threadSleeps (getpid());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        before.erase (host);
        after.erase (host);

        for (const auto& [id, thread] : after)
        {
            const auto earlier = before.find (id);
            const auto sleeps = thread.sleeps - (earlier == before.end() ? 0 : earlier->second.sleeps);
            std::cout << (running ? "running" : "idle") << ": thread \"" << thread.name << "\" woke "
                      << (double) sleeps / elapsed.count() << " times a second" << std::endl;
        }

        return wakeupsPerSecond (before, after, elapsed.count());
    }

    TEST (LadspaIdle, TheModulesThreadsSleepWhileAHostKeepsAnInstanceIdle)
    {
        EXPECT_LE (moduleWakeups (false), wakeupAim);
    }

    TEST (LadspaIdle, TheModulesThreadsSleepWhileAHostRunsAnInstance)
    {
        EXPECT_LE (moduleWakeups (true), wakeupAim);
    }

    TEST (LadspaIdle, TheMessageThreadHasANameLinuxKeepsWhole)
    {
        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;
        LadspaTestInstance instance (*module.descriptor, 48000, quantum);
        bool found = false;

        for (const auto& [id, thread] : threadSleeps (getpid()))
            found = found || thread.name == "Quorlin events";

        EXPECT_TRUE (found);
    }
}
