#pragma once

#include <map>
#include <string>
#include <sys/types.h>

/** A thread of a process and the times it has gone to sleep of its own
    accord so far (voluntary_ctxt_switches): each is one wake-up to come. */
struct ThreadSleeps
{
    std::string name;
    long sleeps = 0;
};

/** Every thread of the process by its id, from the status file of each
    task in /proc. */
std::map<pid_t, ThreadSleeps> threadSleeps (pid_t process);

/** The wake-ups per second of the threads in `after` over the seconds since
    `before` (a thread that began since counts from nothing). */
double wakeupsPerSecond (const std::map<pid_t, ThreadSleeps>& before, const std::map<pid_t, ThreadSleeps>& after,
                         double seconds);
