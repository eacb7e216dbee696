#include "PressTime.h"

#include <QGuiApplication>

using namespace std::chrono_literals;

quobel::Clock::time_point pressTime(const QInputEvent &event)
{
    const auto now = quobel::Clock::now();
    // Only X is known to stamp input on our clock; elsewhere a stamp may come from any clock at all, and one that
    // merely looks recent would misplace the press.
    static const bool stampedOnOurClock = QGuiApplication::platformName() == u"xcb";
    return stampedOnOurClock ? pressTime(event.timestamp(), now) : now;
}

quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now)
{
    // An X server stamps input with the monotonic clock in milliseconds, cut to 32 bits. A stamp that does
    // not name a recent moment on that clock comes from some other clock and is no use.
    const auto nowMs = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch());
    const auto age =
        std::chrono::milliseconds(static_cast<std::uint32_t>(nowMs.count() - static_cast<std::int64_t>(stamp)));
    if (age > 10s)
        return now;
    // The press fell somewhere in the millisecond of its stamp: take the middle, but never later than now.
    return std::min(now, quobel::Clock::time_point(nowMs - age) + 500us);
}
