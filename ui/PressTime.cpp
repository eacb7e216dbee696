#include "PressTime.h"

#include <QGuiApplication>

#include <optional>

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

// No input meant for this program is older than the program itself, however long it was kept from running.
const quobel::Clock::time_point started = quobel::Clock::now();

// Stamps are milliseconds cut to 32 bits: the latest moment at or before now that fits the stamp, on a clock
// that is ahead of the steady clock by ahead.
std::optional<quobel::Clock::time_point> stampedAt(std::uint64_t stamp, quobel::Clock::time_point now,
                                                   quobel::Clock::time_point notBefore, nanoseconds ahead)
{
    const auto nowThere = std::chrono::floor<milliseconds>(now.time_since_epoch() + ahead);
    const auto age = milliseconds(static_cast<std::uint32_t>(nowThere.count() - static_cast<std::int64_t>(stamp)));
    const quobel::Clock::time_point stamped(nowThere - age - ahead);
    if (stamped + milliseconds(1) <= notBefore)
        return std::nullopt;
    // The press fell somewhere in the millisecond of its stamp: take the middle, but never later than now.
    return std::min(now, stamped + std::chrono::microseconds(500));
}

} // namespace

quobel::Clock::time_point pressTime(const QInputEvent &event)
{
    const auto now = quobel::Clock::now();
    // X stamps input on the monotonic clock, Wayland compositors on it or on the wall clock; elsewhere a stamp may
    // come from any clock at all, and one that merely looks recent would misplace the press.
    static const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return now;
    // To the nanosecond: whole milliseconds of each clock would misplace a press by up to one.
    const nanoseconds wallAhead = std::chrono::system_clock::now().time_since_epoch() - now.time_since_epoch();
    return pressTime(event.timestamp(), now, started, wallAhead);
}

quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now,
                                    quobel::Clock::time_point notBefore, nanoseconds wallAhead)
{
    // A stamp names a moment of this run on at most one of the clocks, but for a coincidence of days.
    return stampedAt(stamp, now, notBefore, nanoseconds(0))
        .value_or(stampedAt(stamp, now, notBefore, wallAhead).value_or(now));
}
