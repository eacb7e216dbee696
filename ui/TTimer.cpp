#include "TTimer.h"

#include <algorithm>

using namespace std::chrono_literals;

TTimer::TTimer(QObject *parent) : QObject(parent)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &TTimer::fire);
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == Enabled())
        return;
    if (!enabled) {
        timer.stop();
        return;
    }
    const auto now = quobel::Clock::now();
    due = now + period();
    schedule(now);
}

std::chrono::nanoseconds TTimer::period() const
{
    return std::max<std::chrono::nanoseconds>(Interval, std::chrono::nanoseconds(1s) / 60);
}

void TTimer::schedule(quobel::Clock::time_point now)
{
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

void TTimer::fire()
{
    const auto now = quobel::Clock::now();
    // On the grid when a tick comes a little late; after a longer stall, at least half a period on.
    due = std::max(due + period(), now + period() / 2);
    schedule(now);
    emit OnTimer();
}
