#include "FrameTimes.h"

#include <algorithm>
#include <cmath>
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
std::vector<FrameTimes::Frame> FrameTimes::onGrid(const std::vector<Frame> &frames)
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

// Counted frames keep a strict period, which the grid's line gives. Others are numbered by the typical step between
// two, a frame now and then missed or late, and the period fitted to each stretch of frames that followed each other.
double FrameTimes::hertz(Clock::time_point from, Clock::time_point to) const
{
    std::vector<Frame> frames;
    {
        const std::lock_guard lock(mutex);
        std::copy_if(this->frames.begin(), this->frames.end(), std::back_inserter(frames),
                     [&](const Frame &frame) { return frame.shown >= from && frame.shown <= to; });
    }
    const auto seconds = [&](const Frame &frame) {
        return std::chrono::duration<double>(frame.shown - frames.front().shown).count();
    };
    if (!frames.empty() && frames.front().count) {
        const std::vector<Frame> grid = onGrid(frames);
        return grid.size() > 1 ? double(grid.size() - 1) / (seconds(grid.back()) - seconds(grid.front())) : 0;
    }
    std::vector<double> steps;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].follows)
            steps.push_back(seconds(frames[i]) - seconds(frames[i - 1]));
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double typical = steps[steps.size() / 2];

    double products = 0;
    double squares = 0;
    for (std::size_t from = 0, to = 1; from < frames.size(); from = to++) {
        std::vector<double> numbers{0};
        for (; to < frames.size() && frames[to].follows; ++to)
            numbers.push_back(numbers.back() + std::round((seconds(frames[to]) - seconds(frames[to - 1])) / typical));
        const double n = double(numbers.size());
        double meanNumber = 0;
        double meanShown = 0;
        for (std::size_t i = from; i < to; ++i) {
            meanNumber += numbers[i - from] / n;
            meanShown += seconds(frames[i]) / n;
        }
        for (std::size_t i = from; i < to; ++i) {
            products += (numbers[i - from] - meanNumber) * (seconds(frames[i]) - meanShown);
            squares += (numbers[i - from] - meanNumber) * (numbers[i - from] - meanNumber);
        }
    }
    return products > 0 ? squares / products : 0;
}

std::variant<FrameTimes::Clock::time_point, std::string>
FrameTimes::showing(Clock::time_point landedAfter, Clock::time_point seenBy, Clock::duration lag,
                    Clock::duration spread, Clock::duration early) const
{
    const std::lock_guard lock(mutex);
    const std::vector<Frame> known = !frames.empty() && frames.front().count ? onGrid(frames) : frames;
    const auto first = std::lower_bound(known.begin(), known.end(), seenBy,
                                        [](const Frame &frame, Clock::time_point t) { return frame.shown < t; });
    if (first == known.end() || first == known.begin())
        return "no frame known around the sighting";
    if (!first->follows)
        return "the frame times have a gap at the sighting";
    // A frame between the last look that saw the lamp dark and the first that saw it lit may or may not show it.
    if (std::prev(first)->shown > landedAfter)
        return "a frame came while the lamp was being looked for";
    if (std::prev(first)->shown > landedAfter - spread || first->shown < seenBy + std::max(spread, early))
        return "a frame came too near the lamp for its time to be certain";
    // Xvfb reports a blank within a millisecond of its time unless it was kept from running, and then its reports
    // to the program may have come as late, after the lamp.
    if (first->late > 1ms || std::prev(first)->late > 1ms)
        return "the X server reported the frame late";
    if (first->shown - seenBy > lag)
        return "the next frame known came too long after the sighting";
    return first->shown;
}
