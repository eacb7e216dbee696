#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// The moments the screen showed a new frame, as the window system reports them, gathered in the background while
// the rounds run, and the judgement of which of them first showed something seen in the framebuffer.
class FrameTimes
{
public:
    using Clock = std::chrono::steady_clock;

    // follows: no frame was missed between the one added before and this one. count: the frame's number where the
    // window system counts its frames, as the X server counts blanks; 0 where it does not.
    void add(Clock::time_point shown, bool follows, std::uint64_t count = 0);

    // The frame that first showed pixels which landed in the framebuffer between 'landedAfter' and 'seenBy', or,
    // where the frames known cannot tell, why not. 'lag' is how long after the landing that frame may come, and
    // 'spread' how far another client's report of a frame may lie from the frame's time known here, 'early' how much
    // earlier than that time it may place the frame, where that is more.
    std::variant<Clock::time_point, std::string> showing(Clock::time_point landedAfter, Clock::time_point seenBy,
                                                         Clock::duration lag, Clock::duration spread,
                                                         Clock::duration early) const;

    // The rate at which the frames came, in hertz, all of them or those shown between 'from' and 'to'.
    double hertz(Clock::time_point from = Clock::time_point::min(),
                 Clock::time_point to = Clock::time_point::max()) const;

private:
    struct Frame
    {
        Clock::time_point shown;
        bool follows;
        std::uint64_t count;
        Clock::duration late{}; // how much later than its time on the grid the frame was reported
    };
    static std::vector<Frame> onGrid(const std::vector<Frame> &frames);

    mutable std::mutex mutex;
    std::vector<Frame> frames;
};
