#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
    // The framework's own step of its Linux message loop (juce_events).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/**
    The framework's message thread for a host that has none of its own, as a
    LADSPA host (a desktop's sound server) is: the parameter tree's timer and
    any other message the processor posts are delivered here. One is shared
    by every instance of the module (held through a SharedResourcePointer),
    and it needs no display: the LADSPA build has no editor.
*/
class LadspaMessageThread : private juce::Thread
{
public:
    LadspaMessageThread() : juce::Thread ("Quorlin LADSPA messages")
    {
        startThread();
        // The instance that asked for the thread is built right after this:
        // the thread must be the message thread by then.
        ready.wait (10000);
    }

    ~LadspaMessageThread() override
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();

        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent ready;

    JUCE_DECLARE_NON_COPYABLE (LadspaMessageThread)
};
