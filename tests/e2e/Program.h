#pragma once

#include <sys/types.h>

#include <thread>
#include <vector>

// Holding the program up as a busy machine would: stopping it, stalling it again and again, and keeping the
// processors busy beside it.

// Returns once every thread of the program has stopped.
void stop(pid_t program);
// Ends a child of the driver's: asked to end, and made to where it will not within seconds.
void end(pid_t child);

// Keeps a program from running for 160 ms at a time, with 60 ms of running between, as a machine short of memory
// or processors might, until destroyed: then it runs on.
class Stalls
{
public:
    explicit Stalls(pid_t program);

private:
    std::jthread Thread;
};

// Busy processes as nice as the program, so that they compete with it and not with the screen and the hand.
std::vector<pid_t> busyProcesses(int count, pid_t program);
