// Drives the real program on an X display the way a person would: pointer and keys through XTest, the lamps
// read off the screen, the result read from the clipboard after Ctrl+C in the result box.
//
//   xdriver round          one round: start with the mouse, stop with Space, read and close the box
//   xdriver hidden         the window off the screen while the red lamp lights: timed from its return
//   xdriver timing N       N rounds, each stop held 100 ms while the program is held up for 50 ms, each
//                          reported time checked against the moment the red lamp was seen on the screen;
//                          --load keeps both cores busy meanwhile
//   xdriver held           a key held from the green lamp through the red one makes no result
//   xdriver haste          the stopping press held or repeated, or a second one at once, leaves the box open
//   xdriver buttons        right and middle clicks never stop the clock, with the left button held or not
//   xdriver stall          a press while the program is stopped for 11 s still reports its own time

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

Display *display;

// Windows come and go while they are looked at; a vanished one is simply not found.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "xdriver: %s\n", why.c_str());
    std::exit(1);
}

template <typename Predicate> void waitFor(const char *what, Clock::duration limit, Predicate ready)
{
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline)
            fail(std::string("gave up waiting for ") + what);
        std::this_thread::sleep_for(1ms);
    }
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

// A mapped top-level window by its exact title; there is no window manager, so they are the root's children.
std::optional<Window> findWindow(const std::string &title)
{
    Window root;
    Window parent;
    Window *children = nullptr;
    unsigned count = 0;
    std::optional<Window> found;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            windowName(children[i]) == title)
            found = children[i];
    }
    XFree(children);
    return found;
}

struct Point
{
    int x;
    int y;
};

Point onScreen(Window window, Point inside)
{
    Window child;
    Point p;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), inside.x, inside.y, &p.x, &p.y, &child);
    return p;
}

bool isRed(Point p)
{
    XImage *image = XGetImage(display, DefaultRootWindow(display), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        fail("cannot read the screen");
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel == 0xff0000;
}

void key(KeySym sym, bool down)
{
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XFlush(display);
}

void button(bool down)
{
    XTestFakeButtonEvent(display, 1, down, CurrentTime);
    XFlush(display);
}

// Without a window manager nobody gives a window the keyboard; a person's click would, so do it here.
void focus(Window window)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

std::string clipboardText()
{
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "XDRIVER_PASTE", False);
    const Window requestor = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, clipboard, utf8, property, requestor, CurrentTime);
    XFlush(display);

    std::string text;
    const auto deadline = Clock::now() + 5s;
    for (XEvent event; Clock::now() < deadline;) {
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

struct Meter
{
    Window window;
    pid_t pid;
    Point redLamp;
    Point ok;
};

pid_t windowPid(Window window)
{
    Atom type;
    int format;
    unsigned long items;
    unsigned long left;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &left, &data) == Success &&
        data && items == 1)
        pid = pid_t(*reinterpret_cast<unsigned long *>(data));
    XFree(data);
    if (pid <= 0)
        fail("the window does not say which process it belongs to");
    return pid;
}

Meter findMeter()
{
    std::optional<Window> window;
    waitFor("the window", 20s, [&] { return (window = findWindow("Quobel Meter")).has_value(); });
    Meter meter{*window, windowPid(*window), onScreen(*window, {20, 20}), onScreen(*window, {20, 164})};
    waitFor("the red lamp at start", 10s, [&] { return isRed(meter.redLamp); });
    return meter;
}

enum class Press { Mouse, Space };

void pressDown(const Meter &meter, Press how)
{
    if (how == Press::Mouse) {
        XTestFakeMotionEvent(display, -1, meter.ok.x, meter.ok.y, CurrentTime);
        button(true);
    } else {
        focus(meter.window);
        key(XK_space, true);
    }
}

void release(Press how)
{
    if (how == Press::Mouse)
        button(false);
    else
        key(XK_space, false);
}

// Copies the box's text with Ctrl+C, closes it with Enter, and returns the reported milliseconds.
long readAndCloseBox()
{
    std::optional<Window> box;
    waitFor("the result box", 10s, [&] { return (box = findWindow("Quobel meter")).has_value(); });
    focus(*box);
    // Empty the clipboard first, so the last round's result cannot be read for this one's.
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    key(XK_Control_L, true);
    key(XK_c, true);
    key(XK_c, false);
    key(XK_Control_L, false);
    std::string copied;
    waitFor("the copied result", 10s,
            [&] { return (copied = clipboardText()).find("Je tijd was") != std::string::npos; });
    std::smatch match;
    if (!std::regex_search(copied, match, std::regex("\nQuobel meter\n[-]+\nJe tijd was ([0-9]+)[.,]([0-9]{3})\n")))
        fail("unexpected box contents:\n" + copied);
    std::this_thread::sleep_for(500ms); // the box takes no key in its first half second
    key(XK_Return, true);
    key(XK_Return, false);
    waitFor("the box to close", 10s, [&] { return !findWindow("Quobel meter"); });
    return std::stol(match[1]) * 1000 + std::stol(match[2]);
}

// Starts a round and returns when the red lamp is first seen lit, with the time it was seen.
Clock::time_point startAndWaitForRed(const Meter &meter, Press how)
{
    pressDown(meter, how);
    std::this_thread::sleep_for(100ms);
    release(how);
    waitFor("the green lamp", 5s, [&] { return !isRed(meter.redLamp); });
    // Poll back to back: the lamp came on between the last poll that saw it dark and the first that sees it lit.
    const auto deadline = Clock::now() + 60s;
    for (;;) {
        const auto asked = Clock::now();
        if (isRed(meter.redLamp))
            return asked;
        if (asked > deadline)
            fail("the red lamp never lit");
    }
}

int round()
{
    const Meter meter = findMeter();
    startAndWaitForRed(meter, Press::Mouse);
    // The lamp is in the framebuffer, and lights at the next frame: a person reacts only after that.
    std::this_thread::sleep_for(200ms);
    pressDown(meter, Press::Space);
    release(Press::Space);
    const long reported = readAndCloseBox();
    if (!isRed(meter.redLamp))
        fail("the red lamp is not lit after the round");
    std::printf("round: Je tijd was %ld.%03ld\n", reported / 1000, reported % 1000);
    return 0;
}

std::vector<pid_t> busyProcesses(int count)
{
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the driver
            setpriority(PRIO_PROCESS, 0, 0);  // compete with the program, not above it
            execlp("sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            _exit(1);
        }
        pids.push_back(pid);
    }
    return pids;
}

int timing(int rounds, bool load)
{
    const Meter meter = findMeter();
    const std::vector<pid_t> busy = busyProcesses(load ? 2 : 0);
    std::mt19937 chance(std::random_device{}());
    double sum = 0;
    double worst = 0;
    for (int i = 0; i < rounds; ++i) {
        const Press how = i % 2 ? Press::Space : Press::Mouse;
        const auto seen = startAndWaitForRed(meter, how);
        // A reaction of a person's length, different each round, so no constant can stand in for the truth.
        std::this_thread::sleep_until(seen + std::chrono::milliseconds(150 + chance() % 250));
        // The program is kept from running for 50 ms around the press, as a busy machine might: the press
        // still happened when it happened.
        kill(meter.pid, SIGSTOP);
        const auto pressed = Clock::now();
        pressDown(meter, how);
        std::this_thread::sleep_for(50ms);
        kill(meter.pid, SIGCONT);
        std::this_thread::sleep_for(50ms); // the finger rests on the button for 100 ms in all
        release(how);
        const double truth = std::chrono::duration<double, std::milli>(pressed - seen).count();
        const long reported = readAndCloseBox();
        const double error = double(reported) - truth;
        std::printf("%s: reported %ld ms, seen on screen %.2f ms, error %+.2f ms\n",
                    how == Press::Mouse ? "mouse" : "Space", reported, truth, error);
        sum += error;
        worst = std::max(worst, std::abs(error));
    }
    for (const pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const double mean = sum / rounds;
    std::printf("mean error %+.2f ms, worst %.2f ms over %d rounds%s\n", mean, worst, rounds,
                load ? " with both cores busy" : "");
    // Whole milliseconds, truncated, from millisecond stamps: within a millisecond on average, a few at worst.
    return std::abs(mean) <= 1.0 && worst <= 4.0 ? 0 : 1;
}

// The window is taken off the screen while the green lamp is lit, long enough for the red one to come, and put
// back: the red lamp is first seen then, and the time runs from then.
int hidden()
{
    const Meter meter = findMeter();
    pressDown(meter, Press::Mouse);
    release(Press::Mouse);
    waitFor("the green lamp", 5s, [&] { return !isRed(meter.redLamp); });
    XUnmapWindow(display, meter.window);
    XSync(display, False);
    std::this_thread::sleep_for(16s); // the wait is over in 13 s in all but one round in many thousands
    XMapWindow(display, meter.window);
    XSync(display, False);
    waitFor("the red lamp", 5s, [&] { return isRed(meter.redLamp); });
    const auto seen = Clock::now();
    std::this_thread::sleep_until(seen + 500ms);
    pressDown(meter, Press::Mouse);
    release(Press::Mouse);
    const long reported = readAndCloseBox();
    std::printf("hidden: reported %ld ms for a press 500 ms after the window came back\n", reported);
    // Half a second from the lamp's first frame, give or take a frame and the whole milliseconds.
    return reported >= 480 && reported <= 520 ? 0 : 1;
}

} // namespace

// Only a real press makes a result, and nothing but a deliberate one closes it: held keys repeating through X's
// own auto-repeat, other mouse buttons, a second press hard on the first, and a program stalled around a press.
namespace {

bool boxOpen()
{
    return findWindow("Quobel meter").has_value();
}

void expectNoBox(const std::string &when, Clock::duration during)
{
    const auto until = Clock::now() + during;
    while (Clock::now() < until) {
        if (boxOpen())
            fail("a result box appeared " + when);
        std::this_thread::sleep_for(5ms);
    }
}

void expectBoxStaysOpen(const std::string &when, Clock::duration during)
{
    const auto until = Clock::now() + during;
    while (Clock::now() < until) {
        if (!boxOpen())
            fail("the result box closed " + when);
        std::this_thread::sleep_for(5ms);
    }
}

// When the red lamp of a round already under way is first seen lit, polling back to back.
Clock::time_point waitForRed(const Meter &meter)
{
    const auto deadline = Clock::now() + 60s;
    for (;;) {
        const auto asked = Clock::now();
        if (isRed(meter.redLamp))
            return asked;
        if (asked > deadline)
            fail("the red lamp never lit");
    }
}

void startRound(const Meter &meter)
{
    pressDown(meter, Press::Mouse);
    release(Press::Mouse);
    waitFor("the green lamp", 5s, [&] { return !isRed(meter.redLamp); });
}

void tap(KeySym sym)
{
    key(sym, true);
    key(sym, false);
}

void clickButton(int number)
{
    XTestFakeButtonEvent(display, number, True, CurrentTime);
    XTestFakeButtonEvent(display, number, False, CurrentTime);
    XFlush(display);
}

// A result of a real press, not one of its repeats: the time from the red lamp seen to that press.
void expectResultOf(const char *what, Clock::time_point seen, Clock::time_point pressed)
{
    const long reported = readAndCloseBox();
    const double truth = std::chrono::duration<double, std::milli>(pressed - seen).count();
    std::printf("%s: reported %ld ms, pressed %.1f ms after red was seen\n", what, reported, truth);
    // Far closer than any repeat, whose first comes a good half second after the press.
    if (std::abs(double(reported) - truth) > 50)
        fail(std::string(what) + ": the result is not that of the press");
}

// The display must itself repeat a held key, as a release and a press with one stamp, or the tests below would
// prove nothing.
void expectDisplayRepeats()
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify)
            break;
    }
    focus(window);
    key(XK_space, true);
    std::this_thread::sleep_for(1500ms);
    key(XK_space, false);
    XSync(display, False);
    int presses = 0;
    int pairs = 0;
    Time released = CurrentTime;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyRelease)
            released = event.xkey.time;
        if (event.type == KeyPress) {
            ++presses;
            pairs += event.xkey.time == released;
        }
    }
    XDestroyWindow(display, window);
    std::printf("the display sent %d presses for one held key, %d of them with the stamp of the release before\n",
                presses, pairs);
    if (presses < 5 || pairs != presses - 1)
        fail("the display does not repeat a held key as a release and a press with one stamp");
}

// A key held down from the green lamp through the red one: no result, and the next real press gives one.
int held()
{
    const Meter meter = findMeter();
    expectDisplayRepeats();
    for (const KeySym sym : {XK_space, XK_Return, XK_KP_Enter}) {
        const std::string name = XKeysymToString(sym);
        startRound(meter);
        focus(meter.window);
        key(sym, true);
        const auto seen = waitForRed(meter);
        expectNoBox("while " + name + " was held through the red lamp", 1500ms);
        key(sym, false);
        expectNoBox("when " + name + " was let go", 300ms);
        const auto pressed = Clock::now();
        tap(sym);
        expectResultOf(("held " + name + ", then pressed again").c_str(), seen, pressed);
    }
    return 0;
}

// The press that made the result, its repeats and its release, and a second press within half a second, all
// leave the box open with the result.
int haste()
{
    const Meter meter = findMeter();
    const struct
    {
        const char *name;
        KeySym sym; // NoSymbol for the left mouse button
        Clock::duration held;
        std::function<void(Window box)> then;
    } cases[] = {
        {"Space held past the repeat delay", XK_space, 1500ms, [](Window) {}},
        {"Enter held past the repeat delay", XK_Return, 1500ms, [](Window) {}},
        {"Space, and Space again at once", XK_space, 50ms, [](Window) { tap(XK_space); }},
        {"Enter, and Enter again at once", XK_Return, 50ms, [](Window) { tap(XK_Return); }},
        {"a click, and a second click on the box's OK at once", NoSymbol, 50ms,
         [](Window box) {
             XWindowAttributes size;
             XGetWindowAttributes(display, box, &size);
             // The box's one button sits at its bottom right.
             const Point ok = onScreen(box, {size.width - 51, size.height - 23});
             XTestFakeMotionEvent(display, -1, ok.x, ok.y, CurrentTime);
             clickButton(1);
         }},
    };
    for (const auto &c : cases) {
        const auto seen = startAndWaitForRed(meter, Press::Mouse);
        std::this_thread::sleep_for(200ms);
        const auto pressed = Clock::now();
        if (c.sym == NoSymbol) {
            pressDown(meter, Press::Mouse);
        } else {
            focus(meter.window);
            key(c.sym, true);
        }
        std::optional<Window> box;
        waitFor("the result box", 5s, [&] { return (box = findWindow("Quobel meter")).has_value(); });
        focus(*box); // as a window manager would
        std::this_thread::sleep_until(pressed + c.held);
        if (c.sym == NoSymbol)
            release(Press::Mouse);
        else
            key(c.sym, false);
        std::this_thread::sleep_for(100ms);
        c.then(*box);
        expectBoxStaysOpen(std::string("after ") + c.name, 300ms);
        expectResultOf(c.name, seen, pressed);
    }
    return 0;
}

// With the left button held on OK from the green lamp on, right and middle clicks at red are no press, nor are
// they once it is let go; the next left click is.
int buttons()
{
    const Meter meter = findMeter();
    startRound(meter);
    button(true);
    const auto seen = waitForRed(meter);
    for (const int number : {3, 2}) {
        std::this_thread::sleep_for(300ms);
        clickButton(number);
    }
    expectNoBox("for a right or middle click with the left button held", 500ms);
    button(false);
    for (const int number : {3, 2}) {
        clickButton(number);
        std::this_thread::sleep_for(300ms);
    }
    expectNoBox("for a right or middle click", 300ms);
    const auto pressed = Clock::now();
    button(true);
    button(false);
    expectResultOf("a left click after right and middle ones", seen, pressed);
    return 0;
}

// The program is kept from running for 11 s around a press; the press still happened when it happened.
int stall()
{
    const Meter meter = findMeter();
    const auto seen = startAndWaitForRed(meter, Press::Mouse);
    std::this_thread::sleep_for(250ms);
    kill(meter.pid, SIGSTOP);
    const auto pressed = Clock::now();
    pressDown(meter, Press::Space);
    std::this_thread::sleep_for(100ms);
    release(Press::Space);
    std::this_thread::sleep_until(pressed + 11s);
    kill(meter.pid, SIGCONT);
    expectResultOf("a press while the program was stopped for 11 s", seen, pressed);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "round")
        return round();
    if (command == "hidden")
        return hidden();
    if (command == "held")
        return held();
    if (command == "haste")
        return haste();
    if (command == "buttons")
        return buttons();
    if (command == "stall")
        return stall();
    if (command == "timing" && argc > 2)
        return timing(std::atoi(argv[2]), argc > 3 && std::strcmp(argv[3], "--load") == 0);
    fail("usage: xdriver round | hidden | held | haste | buttons | stall | timing ROUNDS [--load]");
}
