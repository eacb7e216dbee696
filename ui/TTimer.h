#pragma once

#include "Platform.h"

#include <QObject>
#include <QTimer>

#include <chrono>

// Ticks at its interval, but never faster than a 60 Hz display shows frames. Ticks are scheduled on the steady
// clock, so the rate keeps to its average without drift; a late tick is late, and is not made up for.
class TTimer : public QObject
{
    Q_OBJECT

public:
    explicit TTimer(QObject *parent);

    bool Enabled() const { return timer.isActive(); }
    void SetEnabled(bool enabled);
    void SetInterval(std::chrono::milliseconds interval) { Interval = interval; }

signals:
    void OnTimer();

private:
    std::chrono::nanoseconds period() const;
    void schedule(quobel::Clock::time_point now);
    void fire();

    std::chrono::milliseconds Interval{1000};
    QTimer timer;
    quobel::Clock::time_point due;
};
