#pragma once

#include "FrameTimes.h"

#include <optional>
#include <thread>

struct xcb_connection_t;

// Follows the X server's vertical blanks through the Present extension, on a connection and thread of its own:
// on each blank's notification it asks for the next one, so every blank's time is known, not only the next.
// A simulated display's blanks, at the period given, are judged on their grid; a real display's (no period) are
// reported exactly, at whatever rate its mode has now, and each stands as reported.
using Period = std::optional<FrameTimes::Clock::duration>;

class PresentChain
{
public:
    PresentChain(FrameTimes &frames, Period simulated);
    ~PresentChain();

private:
    void follow(std::stop_token stop, FrameTimes &frames, Period simulated);

    xcb_connection_t *connection;
    std::jthread thread;
};
