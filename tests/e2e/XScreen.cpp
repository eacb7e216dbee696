/*
 * Acts on an X display and reads it back: input goes out by one of three routes, while pixels,
 * windows and the clipboard are asked of the server. openDisplay must run first, since nearly
 * everything here shares the connection it sets. pointAt, key and button prefer desktopHand where
 * it is built in, then kernelHand, then XTest. Lookups lean on the error handler that openDisplay
 * installs, which lets a failed request come back as an empty result.
 */
#include "XScreen.h"

#include "Driver.h"
#include "KernelHand.h"
#ifdef XDRIVER_EIS
#include "EisHand.h"
#endif

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;

Display *display;

namespace {

// Windows come and go while they are looked at; a vanished one is simply not found.
int ignoreErrors(Display *, XErrorEvent *)
{
    // Xlib's default handler would end the process; returning instead lets the failed call hand
    // null or zero to its caller.
    return 0;
}

std::string windowName(Window window)
{
    char *name = nullptr;
    std::string result;
    if (XFetchName(display, window, &name) && name)
        result = name;
    XFree(name);
    return result;
}

// The same colour to the eye. A screen cast, which shows the desktop that takes input through libei, may shift a
// channel by a few steps; elsewhere only the colour itself will do, not one a compositor is still fading in.
bool alike(unsigned long a, unsigned long b)
{
    // With 8 steps 0x00f8ff passes for 0x00ffff, its green being 7 off; with 0 the three channels
    // must match exactly. Bits above the lower 24 are not compared.
    const int steps = desktopHand ? 8 : 0;
    for (const int shift : {0, 8, 16})
        if (std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)) > steps)
            return false;
    return true;
}

} // namespace

void openDisplay()
{
    display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    XSetErrorHandler(ignoreErrors);
}

Window compositingManager()
{
    // The selection's name ends in the screen's number, so this asks about screen 0.
    return XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False));
}

std::optional<Window> findWindow(const std::string &title)
{
    return findWindow(DefaultRootWindow(display), title);
}

std::optional<Window> findWindow(Window parent, const std::string &title)
{
    Window root;
    Window *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    // The window to query is passed by value before its own parent is written over it. If it has
    // vanished, count stays 0 and the loop does not run.
    XQueryTree(display, parent, &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        // Viewable means mapped along with all its ancestors, so skipping a window that is not
        // loses no visible descendant.
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        // The innermost: mutter 48 frames a window in one of its own frames client's that carries the same title.
        found = findWindow(children[i], title);
        if (!found && windowName(children[i]) == title)
            found = children[i];
    }
    XFree(children);
    return found;
}

Point onScreen(Window window, Point inside)
{
    Window child;
    Point p;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), inside.x, inside.y, &p.x, &p.y, &child);
    return p;
}

unsigned long pixelAt(Point p)
{
    // A point off the screen is an X error, which the handler swallows; it then shows as a null
    // image.
    XImage *image = XGetImage(display, DefaultRootWindow(display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        fail("cannot read the screen");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

bool isRed(Point p)
{
    // The lamp's red, or as a person still sees it in the shadow of a window beside it.
    const unsigned long pixel = pixelAt(p);
    // Red must be at least 192 and the other two at most 32: 0xd01010 passes, 0xff4000 does not.
    return (pixel >> 16 & 0xff) >= 0xc0 && (pixel >> 8 & 0xff) <= 0x20 && (pixel & 0xff) <= 0x20;
}

std::optional<Point> patchOf(unsigned long colour, int size)
{
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XImage *image =
        XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    // The corners start inside out, so the first match sets both. With no match the extents stay
    // negative and near() turns them down.
    Point low{width, height};
    Point high{-1, -1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (alike(XGetPixel(image, x, y), colour)) {
                low = {std::min(low.x, x), std::min(low.y, y)};
                high = {std::max(high.x, x), std::max(high.y, y)};
            }
    XDestroyImage(image);
    // An extent is one less than the pixels it covers, hence the 1. For size 40, 30 to 50 pixels
    // pass. The box spans every match, so a stray one far off makes it too large.
    const auto near = [&](int extent) { return std::abs(extent + 1 - size) <= size / 4; };
    if (!near(high.x - low.x) || !near(high.y - low.y))
        return std::nullopt;
    return Point{(low.x + high.x) / 2, (low.y + high.y) / 2};
}

EisHand *desktopHand = nullptr;
KernelHand *kernelHand = nullptr;

void pointAt(Point p)
{
#ifdef XDRIVER_EIS
    if (desktopHand)
        return desktopHand->pointAt(p);
#endif
    if (kernelHand)
        return kernelHand->pointAt(p);
    // Screen -1 means the one the pointer is on. The flush matters, as Xlib would otherwise keep
    // the request in its buffer.
    XTestFakeMotionEvent(display, -1, p.x, p.y, CurrentTime);
    XFlush(display);
}

// The keysym is turned into a keycode by the X display's own mapping, whichever route the key then
// takes.
void key(KeySym sym, bool down)
{
#ifdef XDRIVER_EIS
    if (desktopHand)
        return desktopHand->key(XKeysymToKeycode(display, sym), down);
#endif
    if (kernelHand)
        return kernelHand->key(XKeysymToKeycode(display, sym), down);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XFlush(display);
}

void button(bool down)
{
#ifdef XDRIVER_EIS
    if (desktopHand)
        return desktopHand->button(down);
#endif
    if (kernelHand)
        return kernelHand->button(down);
    XTestFakeButtonEvent(display, 1, down, CurrentTime);
    XFlush(display);
}

void copy()
{
    // Control has to be down before the C and let go after it, or the window would get a plain
    // letter.
    key(XK_Control_L, true);
    tap(XK_c);
    key(XK_Control_L, false);
}

void tap(KeySym sym)
{
    key(sym, true);
    key(sym, false);
}

void clickButton(int number)
{
#ifdef XDRIVER_EIS
    // button() takes no number and stands for the left one, so other buttons go through XTest even
    // where desktopHand is set.
    if (desktopHand && number == 1) {
        button(true);
        return button(false);
    }
#endif
    XTestFakeButtonEvent(display, number, True, CurrentTime);
    XTestFakeButtonEvent(display, number, False, CurrentTime);
    XFlush(display);
}

void focus(Window window)
{
    // The desktop gives its window the keyboard on a click, as a person's would.
    if (desktopHand)
        return;
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the request, so that keys sent next find the focus
    // already moved.
    XSync(display, False);
}

// The parameter hides the global display, so the clipboard of another X server can be read over
// its own connection.
std::string clipboardText(Display *display)
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "XDRIVER_PASTE", False);
    // Never mapped: it only gives the selection's owner a window on which to leave the text.
    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(display);

    std::string text;
    // An owner that does not answer within this time yields an empty text, the same as one that
    // refuses.
    const auto deadline = Clock::now() + 5s;
    for (XEvent event; Clock::now() < deadline;) {
        // XNextEvent would block for as long as nothing came, so it is called only with an event
        // at hand; the 50 ms poll keeps the deadline checked.
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 50);
            continue;
        }
        XNextEvent(display, &event);
        if (event.type != SelectionNotify || event.xselection.requestor != requestor)
            continue;
        Atom type;
        int format;
        unsigned long items;
        unsigned long left;
        unsigned char *data = nullptr;
        // The property is None where nobody owns the clipboard or the owner cannot give UTF-8. The
        // length is in units of 32 bits, so 4096 reads at most 16384 bytes.
        if (event.xselection.property != None &&
            XGetWindowProperty(display, requestor, property, 0, 4096, True, AnyPropertyType, &type, &format, &items,
                               &left, &data) == Success &&
            data)
            text.assign(reinterpret_cast<char *>(data), items);
        XFree(data);
        break;
    }
    XDestroyWindow(display, requestor);
    return text;
}
