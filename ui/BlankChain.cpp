#include "BlankChain.h"

#include <algorithm>
#include <vector>

void BlankChain::add(std::uint64_t msc, std::uint64_t ust)
{
    if (!Recent.empty() && msc == Recent.back().msc)
        return;
    if (!Recent.empty() && msc < Recent.back().msc)
        Anchor.reset();
    // The blanks before a gap are no neighbours of those after it.
    if (!Recent.empty() && msc != Recent.back().msc + 1)
        Recent.clear();
    Recent.push_back({msc, ust});
    if (Recent.size() > Kept)
        Recent.pop_front();
    if (!placed())
        return;
    // Between two placed blanks far apart, where single reports that come a little early or late hardly count.
    const Blank here{msc, lastTime()};
    if (!Anchor)
        Anchor = here;
    else if (here.msc - Anchor->msc >= Stretch)
        Period = (here.ust - Anchor->ust) / (here.msc - Anchor->msc);
}

std::uint64_t BlankChain::lastTime() const
{
    const Blank &last = Recent.back();
    std::vector<std::uint64_t> times;
    for (const Blank &blank : Recent)
        times.push_back(blank.ust + (last.msc - blank.msc) * Period);
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    // A report can come late, but the blank it reports has come by then.
    return std::min(last.ust, *middle);
}
