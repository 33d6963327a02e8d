#pragma once

#include <juce_core/juce_core.h>

namespace QuorlinHost
{
    /** Files to delete should SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
        SIGUSR2, SIGALRM, SIGVTALRM or SIGPROF end the program: the handler unlinks them and then lets the signal end the program as it
        would have. Paths live in a fixed table filled before the signal can
        need them, so the handler only reads memory and calls unlink. A signal
        the program was started ignoring (nohup) stays ignored. */
    namespace InterruptCleanup
    {
        /** Lists the path; returns its slot, or -1 when the table is full or the path too long. */
        int add (const juce::File& file);

        /** Takes the path off the list again. */
        void remove (int slot);
    }
}
