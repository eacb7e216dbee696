#include "PressTime.h"

#include "MillisecondStamp.h"

#include <QGuiApplication>

namespace {
// No input meant for this program is older than the program itself, however long it was kept from running.
const quobel::Clock::time_point started = quobel::Clock::now();
} // namespace

quobel::Clock::time_point pressTime(const QInputEvent &event)
{
    // X stamps input on the monotonic clock, Wayland compositors on it or on the wall clock; elsewhere a stamp may
    // come from any clock at all, and one that merely looks recent would misplace the press.
    static const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland"))
        return quobel::Clock::now();
    return stampedMoment(event.timestamp(), started);
}
