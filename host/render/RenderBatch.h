#pragma once

#include <functional>

/** Runs jobs 0 to count - 1 on up to numThreads worker threads, while the
    calling thread, the message thread, delivers messages: the plug-ins' own
    and the calls the workers hand it. Between deliveries it calls idle();
    finished (i) runs on the calling thread for every job, in index order, as
    soon as that job and all before it are done. When the system starts
    fewer threads than asked, the jobs run on those it starts, and on the
    calling thread itself when it starts none. Returns how many jobs ran at
    once, at most. */
int runBatch (int count, int numThreads, const std::function<void (int)>& job,
              const std::function<void (int)>& finished, const std::function<void()>& idle);

/** Keeps the address space the process reserves near what it uses: a heap
    for each file at once (one in all under a limit on address space), and
    thread stacks of a size that the work needs rather than the stack
    limit's. Called before the batch's threads start. */
void limitReservedMemory (int filesAtOnce);

/** How many cores this process may run on: the CPUs of its affinity, which
    taskset, a container or a job scheduler may have narrowed to fewer than the
    machine has. At least 1. */
int usableCores();

/** Whether job index of count, run on numThreads workers, may have threads of
    its own beside it, two cores or more for each job running then: the first
    numThreads jobs start together; a later one starts as an earlier one ends,
    and once those before it have ended, it shares the cores only with the jobs
    not started yet. So the last jobs of a batch that does not divide into whole
    rounds use the cores the finished ones leave idle. */
bool hasCoresToSpare (int index, int count, int numThreads);
