#include "CompositorMeter.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

using namespace std::chrono_literals;

Meter findMeterInOutput(bool counted, double scale)
{
    const char *pid = std::getenv("QUOBEL_PID");
    if (!pid)
        fail("QUOBEL_PID does not say which process is the program");
    const auto scaled = [scale](int length) { return int(std::lround(length * scale)); };
    std::optional<Point> lamp;
    waitFor("the red lamp at start", 20s, [&] { return (lamp = patchOf(0xff0000, scaled(25))).has_value(); });
    std::optional<Point> mark;
    if (counted)
        waitFor("the frame client's mark", 20s, [&] { return (mark = patchOf(0x00ffff, scaled(8))).has_value(); });
    Window output;
    Point inside;
    XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), lamp->x, lamp->y, &inside.x,
                          &inside.y, &output);
    // weston's x11 output moves its pointer by the steps the X pointer makes from where it entered the window, so
    // leave the window and enter it again to set it right.
    const Point panel{lamp->x + scaled(200), lamp->y + scaled(180)};
    if (!desktopHand)
        pointAt({0, DisplayHeight(display, DefaultScreen(display)) - 1});
    pointAt(panel);
    std::optional<Point> count;
    if (mark)
        count = Point{mark->x + scaled(12), mark->y};
    return {output, pid_t(std::atol(pid)), *lamp, {lamp->x, lamp->y + scaled(144)}, panel, count};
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

// The box is no X window under a compositor: copy until a copy comes, which it does once the box has the keyboard. A
// Wayland program's copy reaches XWayland's clipboard through its window manager, whose clipboard can be emptied
// first. A program on XWayland owns the clipboard itself, and its key events may carry times before XWayland's own
// clock, so a copy made after the emptying could be refused as older: there a fresh copy is told by the clipboard
// changing hands.
long readAndCloseXWaylandBox(Display *xwayland)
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
        copy();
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

namespace {

// The clipboard's owner may never answer: wl-paste would wait for it for ever.
std::string waylandClipboard()
{
    std::string text;
    if (FILE *paste = popen("timeout 2 wl-paste --no-newline 2>/dev/null", "r")) {
        char chunk[256];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, paste)) > 0;)
            text.append(chunk, got);
        pclose(paste);
    }
    return text;
}

} // namespace

long readAndCloseWaylandBox()
{
    // Emptied first, so the last round's result cannot be read for this one's.
    if (std::system("timeout 5 wl-copy --clear") != 0)
        fail("cannot empty the Wayland clipboard within 5 s");
    std::string copied;
    waitFor("the copied result", 10s, [&] {
        copy();
        std::this_thread::sleep_for(100ms);
        return (copied = waylandClipboard()).find("Je tijd was") != std::string::npos;
    });
    const long reported = reportedMs(copied);
    // The box takes no key in its first half second, counted from when it showed, a little before it copied.
    std::this_thread::sleep_for(600ms);
    key(XK_Return, true);
    key(XK_Return, false);
    std::this_thread::sleep_for(500ms);
    return reported;
}
