#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>

class QWidget;

// A compositing window manager puts the window's pictures on the screen in frames of its own, a refresh or more after
// the X server has them, which the server's Present extension cannot see. Where the manager offers the extended frame
// synchronisation (mutter does), a counter of the window's marks the requests of each picture as one frame: odd while
// they are under way, even once they are complete. The manager then reports when it drew the frame that carries a
// picture and, where it knows, when the frame was presented. Times are on the monotonic clock, in microseconds.
// The window starts with its first picture under way: mutter 43 on a busy machine otherwise now and then shows it
// before the picture is complete, and then misses the picture, leaving the window blank.
class X11FrameSync : public QObject, public QAbstractNativeEventFilter
{
public:
    // drawn: the manager drew the frame then; presented: it reached the screen then, or 0 where the manager cannot
    // tell.
    using Reported = std::function<void(std::uint64_t drawn, std::uint64_t presented)>;
    // As the manager says it drew the frame timed, before it says more: its last drawing on the screen by then
    // was that frame's.
    using Drawn = std::function<void()>;

    // Null where the window manager does not offer it.
    static X11FrameSync *offered(QWidget &window, xcb_connection_t *connection, Drawn drawn, Reported reported);
    // A time of the X server's, milliseconds cut to 32 bits and perhaps the microseconds within the last one, as
    // the full time in microseconds: the latest such moment up to now.
    static std::uint64_t widened(std::uint64_t stamp);
    ~X11FrameSync() override;

    // Around the requests of the picture to be timed: once it has gone out, its frame is complete and reported when
    // drawn.
    void begin();
    void timeFrame();
    bool attached() const { return Attached != XCB_NONE; }
    // Whether a compositing manager still runs on the display: asks the server.
    bool compositing() const;

private:
    struct Atoms
    {
        xcb_atom_t counters, protocols, syncRequest, frameDrawn, frameTimings, compositor;
    };

    X11FrameSync(QWidget &window, xcb_connection_t *connection, const Atoms &names, Drawn drawn, Reported reported);
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    void attach();
    void set(std::uint64_t value);
    void end();

    QWidget &Window;
    xcb_connection_t *Connection;
    Atoms Names;
    Drawn Draw;
    Reported Report;
    xcb_window_t Attached = XCB_NONE;
    std::uint32_t Counter = 0;
    std::uint64_t Value = 0;   // odd while a picture is under way
    std::uint64_t Awaited = 0; // the value that completed the picture being timed; 0 when none is
    std::uint64_t DrawnAt = 0; // when the manager drew it, once it says
};
