#include "FrameOnset.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

using namespace std::chrono_literals;

FrameOnset::FrameOnset(QWidget &window) : QObject(&window), Window(window)
{
    window.installEventFilter(this);
    // A window system that has not answered within a second is not going to. One kept from running for a tenth
    // of a second, as a compositor on a busy machine may be, still shows the change, later, and says when.
    Patience.setSingleShot(true);
    Patience.setInterval(1s);
    connect(&Patience, &QTimer::timeout, this, [this] {
        // A program kept from running may find the answer waiting.
        if (State == Awaiting)
            collect();
        if (State != Awaiting)
            return;
        if (drawingPending())
            Patience.start();
        else
            finish(estimate());
    });
    Deadline.setSingleShot(true);
    connect(&Deadline, &QTimer::timeout, this, [this] {
        if (State == Awaiting)
            collect();
        if (State == Awaiting)
            finish(estimate());
    });
}

void FrameOnset::present(const QRegion &region)
{
    Region = region;
    Deadline.stop();
    changing();
    if (QWindow *handle = Window.windowHandle()) {
        handle->installEventFilter(this);
        if (!handle->isExposed()) {
            State = Hidden;
            return;
        }
    }
    send();
}

void FrameOnset::hurry(quobel::Clock::time_point pressedAt)
{
    // A change not sent yet, its window off the screen, has nothing to tell; the press was made while it waited.
    if (State != Awaiting)
        return;
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(pressedAt + 1s - quobel::Clock::now());
    if (!Deadline.isActive() || due < Deadline.remainingTimeAsDuration())
        Deadline.start(std::max(due, 0ms));
}

void FrameOnset::send()
{
    prepare();
    Window.repaint(Region);
    sent();
}

void FrameOnset::prepare()
{
    State = Awaiting;
    beforePaint(true);
    // No frame before this can show the change, though one may come before the clock is read again in sent().
    Earliest = quobel::Clock::now();
}

void FrameOnset::sent()
{
    flush();
    SentAt = quobel::Clock::now();
    Patience.start();
    watchFrame();
}

bool FrameOnset::eventFilter(QObject *watched, QEvent *event)
{
    // Qt paints the window's next picture on this event to the widget.
    if (event->type() == QEvent::UpdateRequest && watched == &Window)
        beforePaint(false);
    if (event->type() != QEvent::Expose || State == Idle)
        return false;
    if (!static_cast<QWindow *>(watched)->isExposed()) {
        // What was sent may never reach the screen.
        State = Hidden;
        Patience.stop();
        Deadline.stop();
    } else if (State == Hidden) {
        // Qt repaints the returning window, lamp and all, as soon as this event reaches it: the change goes out
        // with that picture, and a frame between it and a picture of our own would show the lamp untimed.
        prepare();
        QMetaObject::invokeMethod(this, &FrameOnset::sent, Qt::QueuedConnection);
    }
    return false;
}

void FrameOnset::frameShown(quobel::Clock::time_point onset)
{
    if (State != Awaiting)
        return;
    const auto now = quobel::Clock::now();
    finish(onset >= Earliest && onset <= now ? onset : SentAt);
}

void FrameOnset::frameDropped()
{
    if (State == Awaiting)
        Patience.start();
}

void FrameOnset::sendAgain()
{
    // Not from within the window system's report, which may come while Qt prepares a picture.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (State == Awaiting)
                send();
        },
        Qt::QueuedConnection);
}

void FrameOnset::finish(quobel::Clock::time_point onset)
{
    State = Idle;
    Patience.stop();
    Deadline.stop();
    emit shown(Earliest, onset);
}
