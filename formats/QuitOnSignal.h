#pragma once

#include <juce_events/juce_events.h>

/** Turns SIGTERM, SIGINT and SIGHUP (a desktop logging out, Ctrl-C in a
    terminal, the terminal closing) into the application's own quit request
    on the message thread, so the program saves its settings as when its
    window is closed; a second such signal ends it at once. The handler only
    writes a byte into a pipe the message loop watches and restores the
    default action: nothing else is safe inside a signal handler. */
class QuitOnSignal
{
public:
    QuitOnSignal();
    ~QuitOnSignal();

private:
    int pipeEnds[2] { -1, -1 };

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignal)
};
