#pragma once

#include <cstdint>
#include <deque>

// The display's vertical blanks as the X server reports them through a round, times in microseconds. A real
// display's reports are exact; a server with a simulated blank (Xvfb, XWayland) stamps one when its timer fires,
// and a server kept from running fires late. The blanks themselves keep a strict period, so a blank's time is
// better read from its neighbours in the chain than from its one report.
class BlankChain
{
public:
    // Returns how many blanks went unreported just before this one; a count already reported is ignored.
    std::uint64_t add(std::uint64_t msc, std::uint64_t ust);

    bool empty() const { return Recent.empty(); }
    std::uint64_t lastMsc() const { return Recent.back().msc; }
    // The time of the last blank added: never later than its report.
    std::uint64_t lastTime() const;
    std::uint64_t period() const { return Period; }
    // From the first blank to the last: how far the period was taken over.
    std::uint64_t span() const { return lastTime() - First.ust; }

private:
    struct Blank
    {
        std::uint64_t msc;
        std::uint64_t ust;
    };

    std::deque<Blank> Recent; // the last few, in a row
    Blank First{};
    std::uint64_t Period = 1'000'000 / 60; // until the display's own rate is seen
};
