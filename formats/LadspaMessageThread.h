#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // The framework's own step of its Linux message loop (juce_events): with
    // false, it sleeps in poll() on the loop's descriptors until a message or
    // another event arrives, and dispatches it.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/**
    The framework's message thread for a host that has none of its own, as a
    LADSPA host (a desktop's sound server) is: the parameter tree's timer and
    any other message the processor posts are delivered here. One is shared
    by every instance of the module (held through a SharedResourcePointer),
    and it needs no display: the LADSPA build has no editor.

    It sleeps until a message arrives rather than polling, so an idle chain
    costs the sound server nothing; its name fits the 15 characters Linux
    keeps of a thread's name, so tools that list threads show it.
*/
class LadspaMessageThread : private juce::Thread
{
public:
    static constexpr const char* threadName = "Quorlin events";

    LadspaMessageThread() : juce::Thread (threadName)
    {
        startThread();
        // The instance that asked for the thread is built right after this:
        // the thread must be the message thread by then.
        ready.wait (10000);
    }

    ~LadspaMessageThread() override
    {
        signalThreadShouldExit();
        // A message of nothing wakes the thread, which then sees it should end.
        juce::MessageManager::callAsync ([] {});
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();

        while (! threadShouldExit())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    juce::WaitableEvent ready;

    JUCE_DECLARE_NON_COPYABLE (LadspaMessageThread)
};
