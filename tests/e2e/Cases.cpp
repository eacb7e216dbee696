#include "Cases.h"

#include "Meter.h"
#include "Program.h"

#include <X11/keysym.h>

#include <signal.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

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
    waitFor("a window of the driver's own to be mapped", 5s, [&] {
        XEvent event;
        return XCheckTypedWindowEvent(display, window, MapNotify, &event);
    });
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

} // namespace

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

int shown()
{
    waitFor("the window", 20s, [] { return findWindow("Quobel Meter").has_value(); });
    const auto found = Clock::now();
    // A few frames would do; a busy machine may take a while. Found and placed anew at each look, as a window manager
    // may still be framing the window.
    waitFor("the window's first picture on the screen", 5s, [] {
        const auto window = findWindow("Quobel Meter");
        return window && isRed(onScreen(*window, {20, 20}));
    });
    std::printf("shown: the red lamp on the screen %.0f ms after the window was\n", ms(Clock::now() - found));
    return 0;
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
             pointAt(ok);
             clickButton(1);
         }},
    };
    for (const auto &c : cases) {
        const auto seen = startAndWaitForRed(meter, Press::Mouse).redAsked;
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
    const auto seen = startAndWaitForRed(meter, Press::Mouse).redAsked;
    std::this_thread::sleep_for(250ms);
    stop(meter.pid);
    const auto pressed = Clock::now();
    pressDown(meter, Press::Space);
    std::this_thread::sleep_for(100ms);
    release(Press::Space);
    std::this_thread::sleep_until(pressed + 11s);
    kill(meter.pid, SIGCONT);
    expectResultOf("a press while the program was stopped for 11 s", seen, pressed);
    return 0;
}
