/*
 * Picks the FrameOnset for the window system Qt runs on, falling back to the base class; the
 * window owns the result as its QObject parent.
 */
#include "FrameOnsetFor.h"

#include "FrameOnset.h"

#include <QGuiApplication>

#ifdef QUOBEL_X11
#include "X11FrameOnset.h"
#endif
#ifdef QUOBEL_WAYLAND
#include "WaylandFrameOnset.h"
#endif

FrameOnset *frameOnsetFor(QWidget &window)
{
    const QString platform = QGuiApplication::platformName();
#ifdef QUOBEL_X11
    if (platform == u"xcb")
        return new X11FrameOnset(window);
#endif
#ifdef QUOBEL_WAYLAND
    if (platform.startsWith(u"wayland"))
        return new WaylandFrameOnset(window);
#endif
    return new FrameOnset(window);
}
