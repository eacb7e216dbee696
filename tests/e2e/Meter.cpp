#include "Meter.h"

#include "Program.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <optional>
#include <regex>

using namespace std::chrono_literals;

namespace {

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

// The frame client shows the number in the high nibble of each channel.
std::optional<std::uint32_t> countShown(const Meter &meter)
{
    if (!meter.frameCount)
        return std::nullopt;
    const unsigned long pixel = pixelAt(*meter.frameCount);
    return std::uint32_t((pixel >> 20 & 0xf) << 8 | (pixel >> 12 & 0xf) << 4 | (pixel >> 4 & 0xf));
}

} // namespace

Meter findMeter()
{
    waitFor("the window", 20s, [] { return findWindow("Quobel Meter").has_value(); });
    // Found and placed anew at each look: a window manager may still be framing the window, and move it; mutter 48
    // makes the frame, with the window's title, before it takes the window in.
    Meter meter{};
    waitFor("the red lamp at start", 10s, [&] {
        const auto window = findWindow("Quobel Meter");
        return window && isRed((meter = placed(*window)).redLamp);
    });
    return meter;
}

Meter placed(Window window)
{
    return {window,
            windowPid(window),
            onScreen(window, {20, 20}),
            onScreen(window, {20, 164}),
            onScreen(window, {220, 200}),
            std::nullopt};
}

void pressDown(const Meter &meter, Press how)
{
    if (how == Press::Mouse) {
        pointAt(meter.ok);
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

void clickToFocus(const Meter &meter)
{
    pointAt(meter.panel);
    button(true);
    button(false);
}

void startRound(const Meter &meter, Press how)
{
    // Under a compositor the keyboard can pass to the window late, and a key go astray: press again, as a person
    // would, after giving the window the keyboard once more.
    for (int tries = 1;; ++tries) {
        pressDown(meter, how);
        std::this_thread::sleep_for(100ms);
        release(how);
        const auto deadline = Clock::now() + 2s;
        while (isRed(meter.redLamp) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (!isRed(meter.redLamp))
            return;
        if (tries == 3)
            fail("gave up waiting for the green lamp");
        if (how == Press::Space)
            clickToFocus(meter);
    }
}

Sighting sightRed(const Meter &meter, bool stalls)
{
    std::optional<Stalls> stalled;
    if (stalls)
        stalled.emplace(meter.pid);
    // Poll often: the lamp came on between the last poll that saw it dark and the first that sees it lit. Polls
    // back to back would keep a processor busy, on the screen's side and the driver's, and leave the program less.
    // Stopped three quarters of the time, the program counts its wait down several times as slowly, and more slowly
    // still where it must share what time it has.
    const auto deadline = Clock::now() + (stalls ? 480s : 120s);
    std::optional<std::uint32_t> darkCount;
    for (auto darkAsked = Clock::now();;) {
        const auto asked = Clock::now();
        // Where frames are counted, the lamp and the number are read from one picture: the server takes no other
        // client's drawing meanwhile. But it still carries out a frame presented for a refresh, on its own time, and
        // one that came between the reads shows as a new number without the lamp and then the lamp without one: the
        // number is read on both sides of the lamp, and a look that saw it change is taken again.
        if (meter.frameCount)
            XGrabServer(display);
        const auto before = countShown(meter);
        const bool red = isRed(meter.redLamp);
        const auto count = countShown(meter);
        if (meter.frameCount) {
            XUngrabServer(display);
            XFlush(display);
        }
        if (before != count)
            continue;
        if (red)
            return {darkAsked, asked, Clock::now(), darkCount, count};
        if (asked > deadline)
            fail("the red lamp never lit");
        darkAsked = asked;
        darkCount = count;
        std::this_thread::sleep_for(200us);
    }
}

Sighting startAndWaitForRed(const Meter &meter, Press how, bool stalls)
{
    startRound(meter, how);
    return sightRed(meter, stalls);
}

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

bool boxOpen()
{
    return findWindow("Quobel meter").has_value();
}

long readAndCloseBox()
{
    waitFor("the result box", 10s, [] { return boxOpen(); });
    // Empty the clipboard first, so the last round's result cannot be read for this one's.
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    std::string copied;
    Clock::time_point copiedAt;
    waitFor("the copied result", 10s, [&] {
        // Found and given the keyboard anew at each try: mutter 48 makes the frame around a window, with the same
        // title, before it takes the window in, and the first found may be the frame.
        if (Clock::now() - copiedAt > 200ms) {
            if (const auto box = findWindow("Quobel meter"))
                focus(*box);
            copy();
            copiedAt = Clock::now();
        }
        return (copied = clipboardText(display)).find("Je tijd was") != std::string::npos;
    });
    const long reported = reportedMs(copied);
    std::this_thread::sleep_for(500ms); // the box takes no key in its first half second
    key(XK_Return, true);
    key(XK_Return, false);
    waitFor("the box to close", 10s, [&] { return !findWindow("Quobel meter"); });
    return reported;
}

long reportedMs(const std::string &copied)
{
    std::smatch match;
    if (!std::regex_search(copied, match, std::regex("\nQuobel meter\n[-]+\nJe tijd was ([0-9]+)[.,]([0-9]{3})\n")))
        fail("unexpected box contents:\n" + copied);
    return std::stol(match[1]) * 1000 + std::stol(match[2]);
}
