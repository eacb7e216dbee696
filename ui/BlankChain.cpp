#include "BlankChain.h"

#include <algorithm>
#include <vector>

namespace {
// Enough that two late reports among them move nothing.
constexpr std::size_t Kept = 5;
} // namespace

std::uint64_t BlankChain::add(std::uint64_t msc, std::uint64_t ust)
{
    if (Recent.empty())
        First = {msc, ust};
    else if (msc <= Recent.back().msc)
        return 0;
    const std::uint64_t skipped = Recent.empty() ? 0 : msc - Recent.back().msc - 1;
    // Across a gap the period would be carried too far to place the blanks after it.
    if (skipped)
        Recent.clear();
    Recent.push_back({msc, ust});
    if (Recent.size() > Kept)
        Recent.pop_front();
    // Over the whole chain, where single reports that come a little early or late hardly count.
    if (const std::uint64_t time = lastTime(); msc > First.msc && time > First.ust)
        Period = (time - First.ust) / (msc - First.msc);
    return skipped;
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
