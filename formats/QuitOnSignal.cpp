#include "QuitOnSignal.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    volatile std::sig_atomic_t writeEnd = -1;
    constexpr int quitSignals[] { SIGTERM, SIGINT, SIGHUP };

    // A second signal of the kind, should the quit hang, ends the program as
    // it would have without this handler.
    extern "C" void noteQuitSignal (int signal)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
        std::signal (signal, SIG_DFL);
    }
}

QuitOnSignal::QuitOnSignal()
{
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    writeEnd = pipeEnds[1];

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [readEnd = pipeEnds[0]] (int) {
        char bytes[16];

        while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        {
        }

        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    struct sigaction action
    {
    };
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto signal : quitSignals)
        ::sigaction (signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (pipeEnds[0] < 0)
        return;

    for (const auto signal : quitSignals)
        std::signal (signal, SIG_DFL);

    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    writeEnd = -1;
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}
