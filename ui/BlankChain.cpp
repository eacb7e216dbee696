#include "BlankChain.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

std::uint64_t median(std::vector<std::uint64_t> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

void BlankChain::add(std::uint64_t msc, std::uint64_t ust)
{
    if (!Recent.empty() && msc == Recent.back().msc)
        return;
    if (!Recent.empty() && msc < Recent.back().msc) {
        Anchor.reset();
        Recent.clear();
    }
    // The blanks before a gap are no neighbours of those after it.
    if (!Recent.empty() && msc - Recent.back().msc > MaxSkip) {
        Recent.clear();
        LinedBefore = std::exchange(Lined, false);
    }
    Recent.push_back({msc, ust});
    if (Recent.size() > Kept)
        Recent.pop_front();
    if (!placed())
        return;

    // A real display reports its own rate exactly, run after run, and a report that comes late stays off the run's
    // line. Reports that keep no line, as a busy simulated display's, tell of no change, and neither does a line
    // after a run that kept none; without a period yet, they are the best there is.
    const OwnRate own = ownRate();
    Lined = own.lined;
    if (!Anchor || (own.lined && LinedBefore && distance(own.period, Period) > Period / 16)) {
        Period = own.period;
        Anchor.reset();
    }
    // Between two placed blanks far apart, where single reports that come a little early or late hardly count.
    const Blank here{msc, lastTime()};
    if (!Anchor)
        Anchor = here;
    else if (here.msc - Anchor->msc >= Stretch) {
        Period = (here.ust - Anchor->ust) / (here.msc - Anchor->msc);
        Anchor = here;
    }
}

// The run's period: the lowest line that four or more of its reports, and most of them, lie on, or else its median
// step. A real display's reports keep to the microsecond; a simulated one's scatter by a millisecond or so, and now
// and then a few of them line up at a rate that is not the display's.
BlankChain::OwnRate BlankChain::ownRate() const
{
    const auto at = [&](std::size_t i) { return double(Recent[i].ust); };
    const auto count = [&](std::size_t i) { return double(Recent[i].msc); };
    double lined = 0;
    std::size_t mostOnIt = 0;
    for (std::size_t i = 0; i < Recent.size(); ++i)
        for (std::size_t j = i + 1; j < Recent.size(); ++j) {
            const double slope = (at(j) - at(i)) / (count(j) - count(i));
            std::size_t onIt = 0;
            bool below = false;
            for (std::size_t k = 0; k < Recent.size() && !below; ++k) {
                const double off = at(k) - at(i) - (count(k) - count(i)) * slope;
                below = off < -Slack;
                onIt += std::abs(off) <= Slack;
            }
            if (slope > 0 && !below && onIt > mostOnIt) {
                mostOnIt = onIt;
                lined = slope;
            }
        }
    if (mostOnIt >= 4 && mostOnIt * 2 > Recent.size())
        return {std::uint64_t(std::llround(lined)), true};
    std::vector<std::uint64_t> steps;
    for (std::size_t i = 1; i < Recent.size(); ++i)
        steps.push_back((Recent[i].ust - std::min(Recent[i].ust, Recent[i - 1].ust)) /
                        (Recent[i].msc - Recent[i - 1].msc));
    return {median(steps), false};
}

std::uint64_t BlankChain::lastTime() const
{
    const Blank &last = Recent.back();
    std::vector<std::uint64_t> times;
    for (const Blank &blank : Recent)
        times.push_back(blank.ust + (last.msc - blank.msc) * Period);
    // A report can come late, but the blank it reports has come by then.
    return std::min(last.ust, median(times));
}

std::optional<std::uint64_t> BlankChain::firstAfter(std::uint64_t moment, std::optional<std::uint64_t> msc) const
{
    if (Recent.empty() || lastTime() <= moment)
        return std::nullopt;
    const std::uint64_t lastMsc = Recent.back().msc;
    // Walked back by a period rounded to the microsecond, the blank the server answered with would land a few
    // microseconds after its own report, and pass for the first after it.
    if (msc && *msc < lastMsc && Lined) {
        const std::uint64_t itsBlank = lastTime() - (lastMsc - *msc) * Period;
        if (distance(itsBlank, moment) <= Exact)
            return itsBlank + Period;
    }
    std::uint64_t blank = lastTime();
    while (blank - Period > moment)
        blank -= Period;
    return blank;
}

std::optional<std::uint64_t> BlankChain::firstShowing(std::uint64_t msc, std::uint64_t ust, std::uint64_t notBefore,
                                                      std::uint64_t drawnBy) const
{
    const auto latest = firstAfter(drawnBy);
    if (!latest)
        return std::nullopt;
    const std::uint64_t earliest = std::max(firstAfter(ust, msc).value_or(0), firstAfter(notBefore).value_or(0));
    return earliest ? std::min(*latest, earliest) : *latest;
}
