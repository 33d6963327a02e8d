#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The framework's own step of its message loop. Modal loops are switched off
// in this build, so runDispatchLoopUntil is not there, and stopping the
// dispatch loop would end messaging for the rest of the test program.
namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
    namespace detail
    {
        bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
    }
    inline bool quorlinDispatchNextMessage() { return detail::dispatchNextMessageOnSystemQueue (true); }
#else
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
    inline bool quorlinDispatchNextMessage() { return dispatchNextMessageOnSystemQueue (true); }
#endif
}

/** Runs the message loop of the test program on its own thread. */
namespace MessagePump
{
    /** Delivers every message already waiting, such as a posted click. */
    inline void deliverPending()
    {
        while (juce::quorlinDispatchNextMessage())
        {
        }
    }

    /** Keeps delivering messages, timer ticks included, for about the given time. */
    inline void runFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            deliverPending();
            juce::Thread::sleep (1);
        }
    }
}
