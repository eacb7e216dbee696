#include "CompositorMeter.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

using namespace std::chrono_literals;

Meter findMeterOnWeston()
{
    const char *pid = std::getenv("QUOBEL_PID");
    if (!pid)
        fail("QUOBEL_PID does not say which process is the program");
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    Point low{width, height};
    Point high{-1, -1};
    waitFor("the red lamp at start", 20s, [&] {
        XImage *image =
            XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        low = {width, height};
        high = {-1, -1};
        for (int y = 0; image && y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (XGetPixel(image, x, y) == 0xff0000) {
                    low = {std::min(low.x, x), std::min(low.y, y)};
                    high = {std::max(high.x, x), std::max(high.y, y)};
                }
        if (image)
            XDestroyImage(image);
        return high.x - low.x > 20 && high.x - low.x < 30 && high.y - low.y > 20 && high.y - low.y < 30;
    });
    const Point lamp{(low.x + high.x) / 2, (low.y + high.y) / 2};
    Window output;
    Point inside;
    XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), lamp.x, lamp.y, &inside.x,
                          &inside.y, &output);
    // weston's x11 output moves its pointer by the steps the X pointer makes from where it entered the window, so
    // leave the window and enter it again to set it right.
    XTestFakeMotionEvent(display, -1, 0, height - 1, CurrentTime);
    XTestFakeMotionEvent(display, -1, lamp.x + 200, lamp.y + 180, CurrentTime);
    XSync(display, False);
    return {output, pid_t(std::atol(pid)), lamp, {lamp.x, lamp.y + 144}, {lamp.x + 200, lamp.y + 180}};
}

bool xwaylandWindow(Display *xwayland, Window parent, const char *title)
{
    Window root;
    Window *children = nullptr;
    unsigned count = 0;
    bool found = false;
    XQueryTree(xwayland, parent, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char *name = nullptr;
        found = XGetWindowAttributes(xwayland, children[i], &attributes) && attributes.map_state == IsViewable &&
                ((XFetchName(xwayland, children[i], &name) && name && std::strcmp(name, title) == 0) ||
                 xwaylandWindow(xwayland, children[i], title));
        XFree(name);
    }
    XFree(children);
    return found;
}

// The box is no X window under weston: copy until a copy comes, which it does once the box has the keyboard. A
// Wayland program's copy reaches XWayland's clipboard through its window manager, whose clipboard can be emptied
// first. A program on XWayland owns the clipboard itself, and its key events may carry times before XWayland's own
// clock, so a copy made after the emptying could be refused as older: there a fresh copy is told by the clipboard
// changing hands.
long readAndCloseWestonBox(Display *xwayland)
{
    int events;
    int errors;
    if (!XFixesQueryExtension(xwayland, &events, &errors))
        fail("XWayland has no XFixes extension");
    const Atom clipboard = XInternAtom(xwayland, "CLIPBOARD", False);
    const bool onXWayland = xwaylandWindow(xwayland, DefaultRootWindow(xwayland), "Quobel Meter");
    if (onXWayland)
        XFixesSelectSelectionInput(xwayland, DefaultRootWindow(xwayland), clipboard, XFixesSetSelectionOwnerNotifyMask);
    else
        XSetSelectionOwner(xwayland, clipboard, None, CurrentTime);
    XSync(xwayland, False);
    std::string copied;
    waitFor("the copied result", 10s, [&] {
        key(XK_Control_L, true);
        key(XK_c, true);
        key(XK_c, false);
        key(XK_Control_L, false);
        XEvent event;
        for (const auto until = Clock::now() + 100ms; Clock::now() < until; std::this_thread::sleep_for(1ms))
            if (!onXWayland || XCheckTypedEvent(xwayland, events + XFixesSelectionNotify, &event))
                return (copied = clipboardText(xwayland)).find("Je tijd was") != std::string::npos;
        return false;
    });
    XFixesSelectSelectionInput(xwayland, DefaultRootWindow(xwayland), clipboard, 0);
    const long reported = reportedMs(copied);
    // The box takes no key in its first half second, counted from when it showed, a little before it copied.
    std::this_thread::sleep_for(600ms);
    // An X11 program's box is seen on XWayland's side, a Wayland program's nowhere: the box goes within a frame or
    // two, but give it time.
    for (int tries = 0;
         tries < 5 && (tries == 0 || xwaylandWindow(xwayland, DefaultRootWindow(xwayland), "Quobel meter")); ++tries) {
        key(XK_Return, true);
        key(XK_Return, false);
        std::this_thread::sleep_for(500ms);
    }
    return reported;
}
