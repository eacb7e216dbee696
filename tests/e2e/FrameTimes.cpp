#include "FrameTimes.h"

#include <algorithm>
#include <iterator>

using namespace std::chrono_literals;

void FrameTimes::add(Clock::time_point shown, bool follows, std::uint64_t count)
{
    const std::lock_guard lock(mutex);
    frames.push_back({shown, follows, count});
}

// Xvfb reports a blank to each client from a millisecond timer of that client's own, so a report lies up to a
// millisecond or so either side of the blank, and differently for the program and for the driver. The blanks
// themselves keep a strict period, as a real display's do: counted frames are judged on the line fitted to every
// blank reported in turn so far, which also fills in any blank that went unreported.
std::vector<FrameTimes::Frame> FrameTimes::onGrid() const
{
    const Frame &first = frames.front();
    const auto count = [&](const Frame &frame) { return double(frame.count - first.count); };
    const auto shown = [&](const Frame &frame) {
        return std::chrono::duration<double, std::micro>(frame.shown - first.shown).count();
    };
    // The first of a chain, and an answer that came at once, at no blank, do not follow.
    std::vector<Frame> blanks;
    std::copy_if(frames.begin(), frames.end(), std::back_inserter(blanks), [](const Frame &f) { return f.follows; });
    if (blanks.size() < 2)
        return {};
    double meanCount = 0;
    double meanShown = 0;
    for (const Frame &blank : blanks) {
        meanCount += count(blank) / double(blanks.size());
        meanShown += shown(blank) / double(blanks.size());
    }
    double products = 0;
    double squares = 0;
    for (const Frame &blank : blanks) {
        products += (count(blank) - meanCount) * (shown(blank) - meanShown);
        squares += (count(blank) - meanCount) * (count(blank) - meanCount);
    }
    const double period = products / squares;

    std::vector<Frame> grid;
    for (std::uint64_t number = first.count; number <= frames.back().count; ++number) {
        const std::chrono::duration<double, std::micro> time(meanShown +
                                                             period * (double(number - first.count) - meanCount));
        grid.push_back({first.shown + std::chrono::duration_cast<Clock::duration>(time), true, number});
    }
    for (const Frame &blank : blanks)
        grid[blank.count - first.count].late = blank.shown - grid[blank.count - first.count].shown;
    return grid;
}

std::variant<FrameTimes::Clock::time_point, std::string> FrameTimes::showing(Clock::time_point landedAfter,
                                                                             Clock::time_point seenBy,
                                                                             Clock::duration lag,
                                                                             Clock::duration spread) const
{
    const std::lock_guard lock(mutex);
    const std::vector<Frame> known = !frames.empty() && frames.front().count ? onGrid() : frames;
    const auto first = std::lower_bound(known.begin(), known.end(), seenBy,
                                        [](const Frame &frame, Clock::time_point t) { return frame.shown < t; });
    if (first == known.end() || first == known.begin())
        return "no frame known around the sighting";
    if (!first->follows)
        return "the frame times have a gap at the sighting";
    // A frame between the last look that saw the lamp dark and the first that saw it lit may or may not show it.
    if (std::prev(first)->shown > landedAfter)
        return "a frame came while the lamp was being looked for";
    if (std::prev(first)->shown > landedAfter - spread || first->shown < seenBy + spread)
        return "a frame came too near the lamp for its time to be certain";
    // Xvfb reports a blank within a millisecond of its time unless it was kept from running, and then its reports
    // to the program may have come as late, after the lamp.
    if (first->late > 1ms || std::prev(first)->late > 1ms)
        return "the X server reported the frame late";
    if (first->shown - seenBy > lag)
        return "the next frame known came too long after the sighting";
    return first->shown;
}
