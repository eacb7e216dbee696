#pragma once

#include "Platform.h"

#include <QObject>
#include <QRegion>
#include <QTimer>

class QWidget;

// Sends a change of the window to the display and finds out when the display first shows it: the frame that
// carries it, as the window system reports it, not the moment it was sent. Each window system that can tell
// has a subclass; elsewhere the moment it was sent is the best estimate. A window that is not on the screen
// shows nothing: its change is sent again once it is back, and timed from then.
class FrameOnset : public QObject
{
    Q_OBJECT

public:
    explicit FrameOnset(QWidget &window);

    void present(const QRegion &region);
    // A press waits for the change's onset: within a second of it, the best the window system has told by then will
    // do.
    void hurry(quobel::Clock::time_point pressedAt);

signals:
    // No frame before sent could show the change; onset is when the first that did reached the screen.
    void shown(quobel::Clock::time_point sent, quobel::Clock::time_point onset);

protected:
    // A new change is about to be sent, for the first time.
    virtual void changing() {}
    // The steps of sending a change: before each picture of the window is painted (first of all the one that
    // carries the change), once the change has been painted, out of the program, and then the frame watched for.
    virtual void beforePaint(bool /*change*/) {}
    virtual void flush() {}
    // Reads what the window system has reported and not yet been read.
    virtual void collect() {}
    virtual void watchFrame() { frameShown(sentAt()); }
    // A compositor that reports each frame it draws and has not drawn the change has not shown it, however long that
    // takes, unless a press is waiting.
    virtual bool drawingPending() const { return false; }
    // The best the window system has told of the change's onset so far: at worst, the moment it was sent.
    virtual quobel::Clock::time_point estimate() const { return SentAt; }

    // What the window system reports; a time that cannot be the frame's is replaced by the estimate.
    void frameShown(quobel::Clock::time_point onset);
    // The frame was dropped; a later one will show the change.
    void frameDropped();
    // The frame reported did not show the change after all: it goes out again, and is timed from then.
    void sendAgain();

    QWidget &window() const { return Window; }
    const QRegion &change() const { return Region; }
    quobel::Clock::time_point sentAt() const { return SentAt; }
    bool awaiting() const { return State == Awaiting; }

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void send();
    void prepare();
    void sent();
    void finish(quobel::Clock::time_point onset);

    enum Progress { Idle, Hidden, Awaiting };

    QWidget &Window;
    QRegion Region;
    // Hidden: the window is not on the screen; the change is sent again when it is back.
    Progress State = Idle;
    quobel::Clock::time_point Earliest;
    quobel::Clock::time_point SentAt;
    QTimer Patience;
    QTimer Deadline; // for a waiting press
};
