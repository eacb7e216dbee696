#pragma once

#include <QRegion>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

class QWidget;

// Whether the screen shows a change of the window, as a camera would see it: the screen's pixels where the change is,
// against the window's own before the change and after it. A compositing manager on a busy machine (mutter 43 with a
// software renderer) now and then shows a frame of the window without a change it was sent, and keeps showing the old
// pixels until the window is painted there again. Another window may be over part of the change: the pixels it leaves
// tell. Where none of the changed pixels matches either picture, a compositor's effect may have changed its colours
// or a scale moved it a pixel: nothing can be told.
class X11ScreenCheck
{
public:
    enum Verdict { Shown, Stale, CannotTell };

    X11ScreenCheck(const QWidget &window, xcb_connection_t *connection);

    // Keeps the window's pixels where the change will be, before it is painted.
    void before(const QRegion &change);
    Verdict look() const;

private:
    std::vector<QRect> native() const;
    std::vector<std::uint8_t> pixels(xcb_drawable_t drawable, const QRect &area) const;

    const QWidget &Window;
    xcb_connection_t *Connection;
    QRegion Change;
    std::vector<std::vector<std::uint8_t>> Before; // by area; empty where the window could not be read
};
