#pragma once

#include "FrameTimes.h"

#include <sys/types.h>

#include <thread>

// Follows the Wayland compositor's frames through a client of the tests' own, which reports the presentation time
// of every frame it shows on its pipe; read on a thread of its own.
class WaylandFrames
{
public:
    WaylandFrames(const char *client, FrameTimes &frames);
    ~WaylandFrames();

private:
    void follow(std::stop_token stop, FrameTimes &frames);

    pid_t client;
    int pipe;
    std::jthread thread;
};
