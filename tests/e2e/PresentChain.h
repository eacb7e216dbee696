#pragma once

#include "FrameTimes.h"

#include <thread>

struct xcb_connection_t;

// Follows the X server's vertical blanks through the Present extension, on a connection and thread of its own:
// on each blank's notification it asks for the next one, so every blank's time is known, not only the next.
class PresentChain
{
public:
    PresentChain(FrameTimes &frames, FrameTimes::Clock::duration period);
    ~PresentChain();

private:
    void follow(std::stop_token stop, FrameTimes &frames, FrameTimes::Clock::duration period);

    xcb_connection_t *connection;
    std::jthread thread;
};
