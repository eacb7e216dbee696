#pragma once

#include "FrameOnset.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdint>

// On X11 a change shows at the display's next vertical blank after the server has it. The Present extension
// reports each blank asked for, with its time on the monotonic clock (the steady clock's); a chain of requests
// is kept running while a round runs, since the server's own notion of "the next blank" can be a frame off.
// After a change, one more request that is answered at once marks its place: the first blank after the server's
// time in that answer is the first that can show the change.
class X11FrameOnset : public FrameOnset, public QAbstractNativeEventFilter
{
public:
    explicit X11FrameOnset(QWidget &window);
    ~X11FrameOnset() override;

    void setWatching(bool watching) override;

protected:
    void flush() override;
    void watchFrame() override;

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    xcb_connection_t *Connection;
    std::uint8_t PresentOpcode = 0; // 0 where the server has no Present extension
    xcb_window_t Window = XCB_NONE;
    bool Watching = false;
    bool BlankAsked = false;
    std::uint64_t MarkUst = 0;             // the change awaited reached the server by then; 0 until known
    std::uint64_t LastMsc = 0;             // the last count reported
    std::uint64_t LastUst = 0;             // ... and its blank's time, 0 where it was no blank
    std::uint64_t Period = 1'000'000 / 60; // microseconds, until the display's own rate is seen
};
