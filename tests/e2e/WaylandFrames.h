#pragma once

#include "FrameTimes.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// Follows the Wayland compositor's frames through a client of the tests' own, which reports the presentation time
// of every frame it shows on its pipe; read on a thread of its own. Counting, the client shows each frame's number
// on the screen, and the time of a number is known too.
class WaylandFrames
{
public:
    WaylandFrames(const char *client, bool counting, FrameTimes &frames);
    ~WaylandFrames();

    // When the compositor first presented the client's newest frame of this number, cut to 12 bits as the screen
    // shows it.
    std::optional<FrameTimes::Clock::time_point> presented(std::uint32_t count) const;

    // The rate of the output the client is on, as the compositor states it, where it does.
    std::optional<double> statedHertz() const;

private:
    void follow(std::stop_token stop, FrameTimes &frames);

    bool counting;
    std::atomic<std::uint32_t> statedRefresh{0};
    pid_t client;
    int pipe;
    mutable std::mutex mutex;
    std::map<std::uint32_t, FrameTimes::Clock::time_point> byCount;
    std::jthread thread;
};
