/*
 * Reads per-thread counters from /proc and turns two such snapshots into a rate. Take one
 * snapshot, wait, take another, and pass both with the elapsed seconds, which must not be zero.
 */
#include "ThreadWakeups.h"

#include <dirent.h>
#include <fstream>
#include <sstream>

std::map<pid_t, ThreadSleeps> threadSleeps (pid_t process)
{
    std::map<pid_t, ThreadSleeps> threads;
    const auto folder = "/proc/" + std::to_string (process) + "/task";

    if (auto* tasks = opendir (folder.c_str()))
    {
        while (const auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;

            std::ifstream status (folder + "/" + entry->d_name + "/status");
            ThreadSleeps thread;

            for (std::string line; std::getline (status, line);)
            {
                // Matching at position 0 keeps out the nonvoluntary_ctxt_switches line, which
                // contains the same words. The 24 below is the length of the label with its colon.
                if (line.rfind ("Name:", 0) == 0)
                    thread.name = line.substr (line.find_first_not_of (" \t", 5));
                else if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    thread.sleeps = std::stol (line.substr (24));
            }

            threads[(pid_t) std::stol (entry->d_name)] = thread;
        }

        closedir (tasks);
    }

    return threads;
}

double wakeupsPerSecond (const std::map<pid_t, ThreadSleeps>& before, const std::map<pid_t, ThreadSleeps>& after,
                         double seconds)
{
    long total = 0;

    for (const auto& [id, thread] : after)
    {
        const auto earlier = before.find (id);
        // A thread going from 40 to 100 and a new one at 10 total 70, or 35 per second over two
        // seconds.
        total += thread.sleeps - (earlier == before.end() ? 0 : earlier->second.sleeps);
    }

    return (double) total / seconds;
}
