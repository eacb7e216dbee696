#include "PressTime.h"

#include <QGuiApplication>

namespace {
// No input meant for this program is older than the program itself, however long it was kept from running.
const quobel::Clock::time_point started = quobel::Clock::now();
} // namespace

quobel::Clock::time_point pressTime(const QInputEvent &event)
{
    const auto now = quobel::Clock::now();
    // Only X is known to stamp input on our clock; elsewhere a stamp may come from any clock at all, and one that
    // merely looks recent would misplace the press.
    static const bool stampedOnOurClock = QGuiApplication::platformName() == u"xcb";
    return stampedOnOurClock ? pressTime(event.timestamp(), now, started) : now;
}

quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now,
                                    quobel::Clock::time_point notBefore)
{
    // An X server stamps input with the monotonic clock in milliseconds, cut to 32 bits: the latest moment at or
    // before now that fits the stamp. One from before notBefore comes from some other clock and is no use.
    const auto nowMs = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch());
    const auto age =
        std::chrono::milliseconds(static_cast<std::uint32_t>(nowMs.count() - static_cast<std::int64_t>(stamp)));
    const quobel::Clock::time_point stamped(nowMs - age);
    if (stamped < std::chrono::floor<std::chrono::milliseconds>(notBefore))
        return now;
    // The press fell somewhere in the millisecond of its stamp: take the middle, but never later than now.
    return std::min(now, stamped + std::chrono::microseconds(500));
}
