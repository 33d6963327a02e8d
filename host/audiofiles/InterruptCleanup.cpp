#include "InterruptCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace QuorlinHost
{
    namespace
    {
        // One slot per file being written at once: -j allows up to 1024.
        constexpr int numSlots = 1024;

        enum SlotState : int
        {
            freeSlot,
            filling,
            listed
        };

        struct Slot
        {
            std::atomic<int> state { freeSlot };
            char path[PATH_MAX];
        };

        static_assert (std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");

        Slot slots[numSlots];
        // The signals whose default ends the program and that a user, a
        // terminal, a job control or a timer may send. A crash leaves its part
        // files to the next render of the same targets, which removes them.
        constexpr int signalsHandled[] { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF };

        extern "C" void removeListedFiles (int signalNumber)
        {
            for (auto& slot : slots)
                if (slot.state.load() == listed)
                    ::unlink (slot.path);

            // Blocked while this handler runs, the signal arrives again as it
            // returns and ends the program with its usual status.
            ::signal (signalNumber, SIG_DFL);
            ::raise (signalNumber);
        }

        void installHandlers()
        {
            for (const auto signalNumber : signalsHandled)
            {
                struct sigaction previous
                {
                };

                if (::sigaction (signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                    continue;

                struct sigaction action
                {
                };
                action.sa_handler = removeListedFiles;
                sigemptyset (&action.sa_mask);

                for (const auto other : signalsHandled)
                    sigaddset (&action.sa_mask, other);

                ::sigaction (signalNumber, &action, nullptr);
            }
        }
    }

    namespace InterruptCleanup
    {
        int add (const juce::File& file)
        {
            static std::once_flag installed;
            std::call_once (installed, installHandlers);

            const auto* path = file.getFullPathName().toRawUTF8();
            const auto length = std::strlen (path);

            if (length >= (size_t) PATH_MAX)
                return -1;

            for (int i = 0; i < numSlots; ++i)
            {
                auto expected = (int) freeSlot;

                if (! slots[i].state.compare_exchange_strong (expected, filling))
                    continue;

                std::memcpy (slots[i].path, path, length + 1);
                slots[i].state.store (listed);
                return i;
            }

            return -1;
        }

        void remove (int slot)
        {
            if (slot >= 0 && slot < numSlots)
                slots[slot].state.store (freeSlot);
        }
    }
}
