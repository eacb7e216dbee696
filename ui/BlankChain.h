#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// The display's vertical blanks as the X server reports them, in runs of a few after each change the program
// makes, times in microseconds. A real display's reports are exact; a server with a simulated blank (Xvfb,
// XWayland) stamps one when its timer fires, and a server kept from running fires late. The blanks themselves keep
// a strict period, so a blank's time is better read from its neighbours in the run, and the period from all the
// runs so far, than from its one report.
class BlankChain
{
public:
    // A count already reported is ignored; a lower one means another display, whose period is learnt anew.
    void add(std::uint64_t msc, std::uint64_t ust);

    bool empty() const { return Recent.empty(); }
    // The last blank is placed by a full run of neighbours.
    bool placed() const { return Recent.size() == Kept; }
    // The time of the last blank added: never later than its report.
    std::uint64_t lastTime() const;
    std::uint64_t period() const { return Period; }

private:
    struct Blank
    {
        std::uint64_t msc;
        std::uint64_t ust;
    };

    static constexpr std::size_t Kept = 5;       // enough that two late reports among them move nothing
    static constexpr std::uint64_t Stretch = 60; // blanks between two placed ones that give the period

    std::deque<Blank> Recent;              // the last few, in a row
    std::optional<Blank> Anchor;           // the first placed blank on this display
    std::uint64_t Period = 1'000'000 / 60; // until the display's own rate is seen
};
