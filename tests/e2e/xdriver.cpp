// Drives the real program on an X display the way a person would: pointer and keys through XTest, the lamps
// read off the screen, the result read from the clipboard after Ctrl+C in the result box.
//
//   xdriver round          one round: start with the mouse, stop with Space, read and close the box
//   xdriver hidden         the window off the screen while the red lamp lights: timed from its return
//   xdriver timing N       N rounds, mouse and Space in turn, each stop held 100 ms while the program is held up
//                          for 50 ms, each reported time checked against the light: the first frame that showed
//                          the red lamp; --load keeps both cores busy meanwhile, --report only reports
//   ... --weston CLIENT    the same with the program inside weston's output on this display, CLIENT reporting
//                          weston's frames, and the result read from XWayland's clipboard (XWAYLAND_DISPLAY)
//   xdriver held           a key held from the green lamp through the red one makes no result
//   xdriver haste          the stopping press held or repeated, or a second one at once, leaves the box open
//   xdriver buttons        right and middle clicks never stop the clock, with the left button held or not
//   xdriver stall          a press while the program is stopped for 11 s still reports its own time

#include <wayland-client.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include "FrameTimes.h"
#include "PresentChain.h"
#include "WaitingPress.h"
#include "WaylandFrames.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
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

// A stop signal takes hold of a process's threads one at a time, each as it next runs, which on a busy machine can
// be a while: until then a thread may still read input meant to wait for it.
void stop(pid_t program)
{
    kill(program, SIGSTOP);
    const std::filesystem::path tasks = "/proc/" + std::to_string(program) + "/task";
    waitFor("the program to stop", 1s, [&] {
        return std::ranges::all_of(std::filesystem::directory_iterator(tasks), [](const auto &task) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // The state follows the name, which is in parentheses and may hold anything.
            const auto name = line.rfind(')');
            return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'T';
        });
    });
}

// Without a window manager nobody gives a window the keyboard; a person's click would, so do it here.
void focus(Window window)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

// From the display given, which under weston is XWayland's, whose window manager hands it Wayland's clipboard.
std::string clipboardText(Display *display)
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
    Point panel;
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
    Meter meter{*window, windowPid(*window), onScreen(*window, {20, 20}), onScreen(*window, {20, 164}),
                onScreen(*window, {220, 200})};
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
            [&] { return (copied = clipboardText(display)).find("Je tijd was") != std::string::npos; });
    std::smatch match;
    if (!std::regex_search(copied, match, std::regex("\nQuobel meter\n[-]+\nJe tijd was ([0-9]+)[.,]([0-9]{3})\n")))
        fail("unexpected box contents:\n" + copied);
    std::this_thread::sleep_for(500ms); // the box takes no key in its first half second
    key(XK_Return, true);
    key(XK_Return, false);
    waitFor("the box to close", 10s, [&] { return !findWindow("Quobel meter"); });
    return std::stol(match[1]) * 1000 + std::stol(match[2]);
}

// The meter's window inside weston's output, which is one X window, found by the red lamp lit at start: a 25 px
// pure red circle, the only one on the screen.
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

// Under XWayland's window manager a program's window is a frame's child, not the root's.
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
    std::smatch match;
    if (!std::regex_search(copied, match, std::regex("\nQuobel meter\n[-]+\nJe tijd was ([0-9]+)[.,]([0-9]{3})\n")))
        fail("unexpected box contents:\n" + copied);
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
    return std::stol(match[1]) * 1000 + std::stol(match[2]);
}

// A person's click gives the window the keyboard; on the panel it does nothing else.
void clickToFocus(const Meter &meter)
{
    XTestFakeMotionEvent(display, -1, meter.panel.x, meter.panel.y, CurrentTime);
    button(true);
    button(false);
}

// Where the red lamp was first seen lit: it landed in the framebuffer after the last look that saw it dark was asked
// for, and before the first look that saw it lit was answered.
struct Sighting
{
    Clock::time_point darkAsked;
    Clock::time_point redAsked;
    Clock::time_point redAnswered;
};

// Keeps a program from running for 160 ms at a time, with 60 ms of running between, as a machine short of memory
// or processors might, until destroyed: then it runs on.
class Stalls
{
public:
    explicit Stalls(pid_t program)
        : Thread([program](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              while (!stop.stop_requested()) {
                  kill(program, SIGSTOP);
                  wake.wait_for(lock, stop, 160ms, [] { return false; });
                  kill(program, SIGCONT);
                  wake.wait_for(lock, stop, 60ms, [] { return false; });
              }
          })
    {
    }

private:
    std::jthread Thread;
};

// Starts a round and returns when the red lamp is first seen lit; with stalls, the program is stalled again and
// again while it waits to light it.
Sighting startAndWaitForRed(const Meter &meter, Press how, bool stalls = false)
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
            break;
        if (tries == 3)
            fail("gave up waiting for the green lamp");
        if (how == Press::Space)
            clickToFocus(meter);
    }
    std::optional<Stalls> stalled;
    if (stalls)
        stalled.emplace(meter.pid);
    // Poll often: the lamp came on between the last poll that saw it dark and the first that sees it lit. Polls
    // back to back would keep a processor busy, on the screen's side and the driver's, and leave the program less.
    const auto deadline = Clock::now() + 120s;
    for (auto darkAsked = Clock::now();;) {
        const auto asked = Clock::now();
        if (isRed(meter.redLamp))
            return {darkAsked, asked, Clock::now()};
        if (asked > deadline)
            fail("the red lamp never lit");
        darkAsked = asked;
        std::this_thread::sleep_for(200us);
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

// Busy processes as nice as the program, so that they compete with it and not with the screen and the hand.
std::vector<pid_t> busyProcesses(int count, pid_t program)
{
    const int niceness = getpriority(PRIO_PROCESS, id_t(program));
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the driver
            setpriority(PRIO_PROCESS, 0, niceness);
            execlp("sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
            _exit(1);
        }
        pids.push_back(pid);
    }
    return pids;
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Errors
{
    std::vector<double> all;

    double mean() const { return std::accumulate(all.begin(), all.end(), 0.0) / double(all.size()); }
    double sd() const
    {
        double squares = 0;
        for (const double e : all)
            squares += (e - mean()) * (e - mean());
        return all.size() > 1 ? std::sqrt(squares / double(all.size() - 1)) : 0.0;
    }
    double worst() const
    {
        double worst = 0;
        for (const double e : all)
            worst = std::max(worst, std::abs(e));
        return worst;
    }
    void print(const char *what) const
    {
        if (!all.empty())
            std::printf("  %-28s mean %+6.2f ms, SD %5.2f ms, worst %5.2f ms over %zu rounds\n", what, mean(), sd(),
                        worst(), all.size());
    }
};

// Whole milliseconds, cut off, from millisecond stamps: within a millisecond on average, and never far off.
constexpr double meanLimit = 1.0;
constexpr double worstLimit = 2.5;

// Plays ROUNDS rounds, mouse and Space in turn, and judges each reported time against the light: the frame that
// first showed the red lamp. A round in which the measuring itself was disturbed is set aside and played again,
// at most twice ROUNDS times; past that the test cannot judge, and says so with the status that tells CTest it skipped.
// On X11 the frames are the X server's vertical blanks; under weston they are the compositor's presented frames,
// reported by its own client, and the result is read from XWayland's clipboard.
struct Rig
{
    Clock::duration lag;     // how long after the lamp landed in the framebuffer its frame may come
    Clock::duration spread;  // how far the program's report of a frame may lie from the frame's time
    const char *frameClient; // the Wayland client that reports weston's frames, or none on X11
    Display *xwayland;
    bool judge; // false where the figures are only reported
};

int timing(int rounds, bool load, bool stalls, const Rig &rig)
{
    FrameTimes frames;
    std::optional<PresentChain> blanks;
    std::optional<WaylandFrames> presented;
    if (rig.frameClient)
        presented.emplace(rig.frameClient, frames);
    else
        blanks.emplace(frames);
    const Meter meter = rig.frameClient ? findMeterOnWeston() : findMeter();
    // Through XWayland the press goes on to another X server, which stamps it itself.
    const bool throughCompositor =
        rig.xwayland && !xwaylandWindow(rig.xwayland, DefaultRootWindow(rig.xwayland), "Quobel Meter");
    std::optional<WaitingPress> waiting;
    if (throughCompositor) {
        waiting.emplace(meter.pid);
        std::printf("the compositor's stamps: %s\n", waiting->refused().empty()
                                                         ? "read from the program's socket"
                                                         : ("not readable: " + waiting->refused()).c_str());
    }
    const bool readsStamps = waiting && waiting->refused().empty();
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> compositor(
        waiting && !readsStamps ? wl_display_connect(nullptr) : nullptr, &wl_display_disconnect);
    if (waiting && !readsStamps && !compositor)
        fail("cannot connect to weston");
    const char *priority = std::getenv("XDRIVER_PRIORITY");
    std::printf("priority: %s\n", priority ? priority : "not known");
    const std::vector<pid_t> busy = busyProcesses(load ? 2 : 0, meter.pid);
    std::mt19937 chance(std::random_device{}());
    Errors light[2];
    Errors framebuffer[2];
    std::map<std::string, int> setAside;
    int kept = 0;
    int discarded = 0;
    while (kept < rounds && discarded <= 2 * rounds) {
        const Press how = kept % 2 ? Press::Space : Press::Mouse;
        const char *name = how == Press::Mouse ? "mouse" : "Space";
        if (how == Press::Space)
            clickToFocus(meter);
        const Sighting seen = startAndWaitForRed(meter, how, stalls);
        // A reaction of a person's length, different each round, so no constant can stand in for the truth.
        const auto planned = seen.redAsked + std::chrono::milliseconds(150 + chance() % 250);
        std::this_thread::sleep_until(planned);
        const auto woke = Clock::now();
        if (how == Press::Space)
            focus(meter.window);
        // The program is kept from running for 50 ms around the press, as a busy machine might: the press
        // still happened when it happened.
        stop(meter.pid);
        const auto pressed = Clock::now();
        const auto wallAhead = std::chrono::system_clock::now().time_since_epoch() - pressed.time_since_epoch();
        if (how == Press::Space)
            key(XK_space, true); // already focused, so the press is one request
        else
            pressDown(meter, how);
        XSync(display, False);
        // Under weston the press reaches the program through the compositor, which stamps it when it reads it
        // from X. Where its stamp cannot be read, a compositor slow to answer just after the press may have
        // stamped it as late.
        if (compositor)
            wl_display_roundtrip(compositor.get());
        const auto sent = Clock::now();
        std::this_thread::sleep_for(50ms);
        // At least this much after the press weston stamped it: its stamps are whole milliseconds of the wall clock.
        std::optional<double> stampedLate;
        if (readsStamps)
            if (const auto stamp = waiting->stamp(how == Press::Space ? KEY_SPACE : BTN_LEFT)) {
                const auto wall = pressed.time_since_epoch() + wallAhead;
                const auto wallMs = std::chrono::floor<std::chrono::milliseconds>(wall);
                stampedLate = double(std::int32_t(*stamp - std::uint32_t(wallMs.count()))) - ms(wall - wallMs);
            }
        kill(meter.pid, SIGCONT);
        std::this_thread::sleep_for(50ms); // the finger rests on the button for 100 ms in all
        release(how);
        const long reported = rig.xwayland ? readAndCloseWestonBox(rig.xwayland) : readAndCloseBox();

        std::string why;
        char detail[64] = "";
        // A frame within the look is told below; a look much slower than usual says the screen was kept waiting.
        if (seen.redAnswered - seen.darkAsked > 2ms) {
            why = "the screen was looked at too slowly around the lamp";
            std::snprintf(detail, sizeof detail, " (%.2f ms)", ms(seen.redAnswered - seen.darkAsked));
        } else if (woke - planned > 10ms) {
            // The truth is the press as sent, whenever that was; only a press far from its plan is no longer
            // a person's reaction.
            why = "the driver woke late for the press";
            std::snprintf(detail, sizeof detail, " (%.2f ms)", ms(woke - planned));
        } else if (readsStamps && !stampedLate) {
            why = "the compositor had not passed the press on";
        } else if (stampedLate && *stampedLate > 1) {
            why = "the compositor stamped the press late";
            std::snprintf(detail, sizeof detail, " (%.2f ms at least)", *stampedLate);
        } else if (sent - pressed > 1ms) {
            why = "the press took long to send";
            std::snprintf(detail, sizeof detail, " (%.2f ms)", ms(sent - pressed));
        }
        const auto onset = frames.showing(seen.darkAsked, seen.redAnswered, rig.lag, rig.spread);
        if (why.empty() && std::holds_alternative<std::string>(onset))
            why = std::get<std::string>(onset);
        if (!why.empty()) {
            std::printf("%s: reported %ld ms, set aside: %s%s\n", name, reported, why.c_str(), detail);
            ++setAside[why];
            ++discarded;
            continue;
        }
        const double lightTruth = ms(pressed - std::get<Clock::time_point>(onset));
        const double framebufferTruth = ms(pressed - seen.redAsked);
        char stamped[48] = "";
        if (stampedLate)
            std::snprintf(stamped, sizeof stamped, "; stamped %.2f ms or less after the press", *stampedLate + 1);
        std::printf("%s: reported %ld ms, light %.2f ms, error %+.2f ms (framebuffer %.2f ms, error %+.2f ms; "
                    "frame %.1f ms after the sighting%s)\n",
                    name, reported, lightTruth, double(reported) - lightTruth, framebufferTruth,
                    double(reported) - framebufferTruth, ms(std::get<Clock::time_point>(onset) - seen.redAnswered),
                    stamped);
        light[int(how)].all.push_back(double(reported) - lightTruth);
        framebuffer[int(how)].all.push_back(double(reported) - framebufferTruth);
        ++kept;
    }
    for (const pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    Errors allLight;
    Errors allFramebuffer;
    for (int how = 0; how < 2; ++how) {
        allLight.all.insert(allLight.all.end(), light[how].all.begin(), light[how].all.end());
        allFramebuffer.all.insert(allFramebuffer.all.end(), framebuffer[how].all.begin(), framebuffer[how].all.end());
    }
    std::printf("against the light%s:\n", load ? ", both cores busy" : "");
    light[0].print("mouse");
    light[1].print("Space");
    allLight.print("all");
    std::printf("against the framebuffer:\n");
    framebuffer[0].print("mouse");
    framebuffer[1].print("Space");
    allFramebuffer.print("all");
    std::printf("%d rounds set aside\n", discarded);
    for (const auto &[why, count] : setAside)
        std::printf("  %d: %s\n", count, why.c_str());

    if (!rig.judge)
        return kept < rounds ? 77 : 0;
    if (allLight.worst() > worstLimit)
        return 1;
    if (kept < rounds) {
        std::printf("too many rounds disturbed to judge\n");
        return 77;
    }
    return std::abs(allLight.mean()) <= meanLimit ? 0 : 1;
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

} // namespace

int main(int argc, char *argv[])
{
    display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each round as it ends, where a test is watched or cut short
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "round")
        return round();
    const std::map<std::string, std::function<int()>> cases{
        {"hidden", hidden}, {"held", held}, {"haste", haste}, {"buttons", buttons}, {"stall", stall}};
    if (const auto found = cases.find(args.empty() ? "" : args[0]); args.size() == 1 && found != cases.end())
        return found->second();
    if (args.size() >= 2 && args[0] == "timing") {
        const bool load = std::find(args.begin(), args.end(), "--load") != args.end();
        const bool stalls = std::find(args.begin(), args.end(), "--stalls") != args.end();
        const bool judge = std::find(args.begin(), args.end(), "--report") == args.end();
        const auto weston = std::find(args.begin(), args.end(), "--weston");
        if (weston == args.end())
            // Xvfb's blank comes up to a frame after the pixel landed, and up to a millisecond early. It answers
            // each request for a blank from a timer of its own, set in whole milliseconds, so the program's report
            // of a blank may come up to 2 ms before or after the blank's time on the grid.
            return timing(std::stoi(args[1]), load, stalls, {17700us, 2ms, nullptr, nullptr, judge});
        Display *const xwayland = XOpenDisplay(std::getenv("XWAYLAND_DISPLAY"));
        if (std::next(weston) == args.end() || !xwayland)
            fail("--weston needs the frame client and XWAYLAND_DISPLAY");
        // weston's x11 output stamps a frame about 10 ms after it put the frame on its window.
        // Every client learns the same presentation time of a frame.
        return timing(std::stoi(args[1]), load, stalls, {16ms, 0ms, std::next(weston)->c_str(), xwayland, judge});
    }
    fail("usage: xdriver round | hidden | held | haste | buttons | stall |\n"
         "       timing ROUNDS [--load] [--stalls] [--report] [--weston FRAME-CLIENT]");
}
