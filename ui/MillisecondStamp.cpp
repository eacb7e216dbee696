#include "MillisecondStamp.h"

#include <algorithm>
#include <optional>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

// The latest moment at or before now that fits the stamp, on a clock that is ahead of the steady clock by ahead.
std::optional<quobel::Clock::time_point> stampedAt(std::uint64_t stamp, quobel::Clock::time_point now,
                                                   quobel::Clock::time_point notBefore, nanoseconds ahead)
{
    const auto nowThere = std::chrono::floor<milliseconds>(now.time_since_epoch() + ahead);
    const auto age = milliseconds(static_cast<std::uint32_t>(nowThere.count() - static_cast<std::int64_t>(stamp)));
    const quobel::Clock::time_point stamped(nowThere - age - ahead);
    if (stamped + milliseconds(1) <= notBefore)
        return std::nullopt;
    // The moment fell somewhere in the millisecond of its stamp: take the middle, but never later than now.
    return std::min(now, stamped + std::chrono::microseconds(500));
}

} // namespace

quobel::Clock::time_point stampedMoment(std::uint64_t stamp, quobel::Clock::time_point now,
                                        quobel::Clock::time_point notBefore, nanoseconds wallAhead)
{
    // A stamp names a moment of this run on at most one of the clocks, but for a coincidence of days.
    return stampedAt(stamp, now, notBefore, nanoseconds(0))
        .value_or(stampedAt(stamp, now, notBefore, wallAhead).value_or(now));
}

quobel::Clock::time_point stampedMoment(std::uint64_t stamp, quobel::Clock::time_point notBefore)
{
    const auto now = quobel::Clock::now();
    // To the nanosecond: whole milliseconds of each clock would misplace a moment by up to one.
    const nanoseconds wallAhead = std::chrono::system_clock::now().time_since_epoch() - now.time_since_epoch();
    return stampedMoment(stamp, now, notBefore, wallAhead);
}
