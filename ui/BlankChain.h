#pragma once

#include <cstdint>
#include <deque>
#include <optional>

// The display's vertical blanks as the X server reports them, in runs of a few after each change the program
// makes, times in microseconds. A real display's reports are exact; a server with a simulated blank (Xvfb,
// XWayland) stamps one when its timer fires, and a server kept from running fires late. The blanks themselves keep
// a strict period, so a blank's time is better read from its neighbours in the run, and the period from the runs
// before it, than from its one report.
// The period is the display's the window is on now: a mode change or a move to another monitor keeps the counts
// going up, at another rate, and tells nothing else: a run whose own steps plainly keep another rate starts the
// period anew from that run, and each period is learnt from the last stretch of blanks only.
class BlankChain
{
public:
    // A count already reported is ignored; a lower one means another display, whose period is learnt anew.
    void add(std::uint64_t msc, std::uint64_t ust);

    // The last blank is placed by a run of neighbours, one of them perhaps skipped by a busy server.
    bool placed() const { return Recent.size() >= Kept - 1; }
    // The time of the last blank added: never later than its report.
    std::uint64_t lastTime() const;
    std::uint64_t period() const { return Period; }
    // The first blank after a moment, by the last blank and the period. Where the moment is the server's answer to a
    // request for "now", its count comes too: a real display's server answers with the last blank itself (the
    // modesetting driver, amdgpu, Xwayland), a simulated one with the moment it handled the request.
    std::optional<std::uint64_t> firstAfter(std::uint64_t moment, std::optional<std::uint64_t> msc = {}) const;
    // The first blank that can show what was drawn on the screen after the server reported the blank `msc` (at
    // `ust`), no earlier than `notBefore` and by `drawnBy`.
    std::optional<std::uint64_t> firstShowing(std::uint64_t msc, std::uint64_t ust, std::uint64_t notBefore,
                                              std::uint64_t drawnBy) const;

private:
    struct Blank
    {
        std::uint64_t msc;
        std::uint64_t ust;
    };

    struct OwnRate
    {
        std::uint64_t period;
        bool lined; // most reports on one line: the display's own rate
    };
    OwnRate ownRate() const;

    static constexpr std::size_t Kept = 6;       // a whole run, where two late reports move nothing
    static constexpr std::uint64_t Stretch = 60; // blanks between two placed ones that give the period
    static constexpr std::uint64_t MaxSkip = 3;  // counts a busy simulated display may skip within a run
    static constexpr double Slack = 50;          // microseconds a real display's report may lie off its line
    static constexpr std::uint64_t Exact = 10;   // a real display's blank placed a few counts away, period rounded

    std::deque<Blank> Recent;              // the last few, close together
    std::optional<Blank> Anchor;           // the last placed blank at the period now learnt
    std::uint64_t Period = 1'000'000 / 60; // until a run shows the display's own rate
    bool Lined = false;                    // this run's reports keep one line
    bool LinedBefore = false;              // and the run's before it did
};
