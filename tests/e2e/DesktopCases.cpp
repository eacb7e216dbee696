#include "DesktopCases.h"

#include "CompositorMeter.h"
#include "Meter.h"
#include "Program.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr unsigned long coverColour = 0xffffff;

Atom atom(const char *name)
{
    return XInternAtom(display, name, False);
}

// Another program's window over part of the screen: a notification, which no window manager handles, or a window
// that the manager keeps above all others, placed exactly where asked and without a frame.
class Cover
{
public:
    Cover(Point at, unsigned width, unsigned height, bool managed)
    {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = !managed;
        attributes.background_pixel = coverColour;
        window = XCreateWindow(display, DefaultRootWindow(display), at.x, at.y, width, height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        if (managed) {
            const std::unique_ptr<XSizeHints, decltype(&XFree)> hints(XAllocSizeHints(), &XFree);
            hints->flags = USPosition | PWinGravity;
            hints->win_gravity = StaticGravity;
            XSetWMNormalHints(display, window, hints.get());
            const Atom above = atom("_NET_WM_STATE_ABOVE");
            XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&above), 1);
            const long noDecorations[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display, window, atom("_MOTIF_WM_HINTS"), atom("_MOTIF_WM_HINTS"), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(noDecorations), 5);
        }
        XStoreName(display, window, "cover");
        XMapRaised(display, window);
        XFlush(display);
    }
    ~Cover()
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    Cover(const Cover &) = delete;
    Cover &operator=(const Cover &) = delete;

private:
    Window window;
};

void expectCovered(Point p)
{
    waitFor("the cover on the screen", 5s, [&] { return pixelAt(p) == coverColour; });
}

// A round played with the mouse by a person who sees the red lamp where it is not covered and presses a reaction's
// length later. duringGreen runs once the green lamp is lit, atRed as soon as the red one is seen. The desktop has
// told the program of the lamp's frame by the time of the press, so the box must come at once, and its time be within
// a frame of the truth: the red lamp reached the screen between the last look that saw it dark and the first that
// saw it lit, and lights for a person at the next refresh.
void promptRound(const char *what, Meter meter, const std::function<void()> &duringGreen = {},
                 const std::function<void()> &atRed = {})
{
    startRound(meter);
    if (duringGreen) {
        duringGreen();
        // A window manager may take a while to put the window back in a frame of its own, and a replacing mutter
        // shows it unframed for a moment first, a frame's height higher: the lamps are watched where the window has
        // stayed, green, for half a second.
        auto settled = Clock::now();
        waitFor("the green lamp where the window stays", 10s, [&] {
            const Meter now = placed(meter.window);
            const unsigned long pixel = pixelAt(onScreen(meter.window, {20, 44}));
            const bool green = (pixel >> 8 & 0xff) >= 0xc0 && (pixel >> 16 & 0xff) <= 0x20;
            if (!green || now.redLamp.x != meter.redLamp.x || now.redLamp.y != meter.redLamp.y)
                settled = Clock::now();
            meter = now;
            return Clock::now() - settled >= 500ms;
        });
    }
    const Sighting seen = sightRed(meter);
    if (atRed)
        atRed();
    std::this_thread::sleep_until(seen.redAsked + 250ms);
    const auto pressed = Clock::now();
    pressDown(meter, Press::Mouse);
    release(Press::Mouse);
    waitFor("the result box at once", 300ms, boxOpen);
    const auto answered = Clock::now();
    const long reported = readAndCloseBox();
    const double error = double(reported) - ms(pressed - seen.redAsked);
    std::printf("%s: reported %ld ms, %+.1f ms from the press after the lamp was seen; the box %.0f ms after the "
                "press\n",
                what, reported, error, ms(answered - pressed));
    if (error < -18 || error > ms(seen.redAsked - seen.darkAsked) + 2)
        fail(std::string(what) + ": the time is not within a frame of the red lamp on the screen");
}

// Moves the window by a native pixel right and down, through the window manager where one runs.
Meter movedOn(const Meter &meter)
{
    const Point from = onScreen(meter.window, {0, 0});
    const Point to{from.x + 1, from.y + 1};
    Atom type;
    int format;
    unsigned long items;
    unsigned long left;
    unsigned char *data = nullptr;
    const bool managed = XGetWindowProperty(display, DefaultRootWindow(display), atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                            False, XA_WINDOW, &type, &format, &items, &left, &data) == Success &&
                         items == 1;
    XFree(data);
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = meter.window;
        event.xclient.message_type = atom("_NET_MOVERESIZE_WINDOW");
        event.xclient.format = 32;
        // Static gravity: the position of the window itself, not of its frame; x and y given; from a pager.
        event.xclient.data.l[0] = StaticGravity | 1 << 8 | 1 << 9 | 2 << 12;
        event.xclient.data.l[1] = to.x;
        event.xclient.data.l[2] = to.y;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
    } else {
        XMoveWindow(display, meter.window, to.x, to.y);
    }
    XSync(display, False);
    waitFor("the window to move", 5s, [&] {
        const Point now = onScreen(meter.window, {0, 0});
        return now.x == to.x && now.y == to.y;
    });
    std::printf("the window at %d, %d\n", to.x, to.y);
    const Meter there = placed(meter.window);
    waitFor("the red lamp where the window went", 5s, [&] { return isRed(there.redLamp); });
    return there;
}

// Another mutter, which takes the display over from the one that runs; it dies with the driver.
pid_t replacingWindowManager()
{
    const Window before = compositingManager();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execlp("mutter", "mutter", "--x11", "--replace", "--sm-disable", static_cast<char *>(nullptr));
        _exit(127);
    }
    waitFor("the new window manager to take the display over", 20s, [&] {
        const Window now = compositingManager();
        return now != None && now != before;
    });
    return pid;
}

} // namespace

int covered()
{
    const Meter meter = findMeter();
    // The lamps are 25 px circles at 8, 8 (red) and 8, 32 (green); the driver looks at the red one at 20, 20.
    {
        const Cover notification(onScreen(meter.window, {24, 0}), 40, 64, false);
        expectCovered(onScreen(meter.window, {28, 20}));
        promptRound("a notification over the lamps' right side", meter);
    }
    {
        const Cover onTop(onScreen(meter.window, {0, 30}), 48, 32, true);
        expectCovered(onScreen(meter.window, {20, 44}));
        promptRound("a window kept on top over the green lamp and the foot of the red one", meter);
    }
    std::optional<Cover> late;
    promptRound("a notification that comes as the red lamp lights", meter, {}, [&] {
        std::this_thread::sleep_for(1ms);
        late.emplace(onScreen(meter.window, {24, 0}), 40, 64, false);
    });
    return 0;
}

int moved(int positions)
{
    Meter meter = findMeter();
    for (int i = 0; i < positions; ++i) {
        if (i > 0)
            meter = movedOn(meter);
        promptRound(("position " + std::to_string(i + 1)).c_str(), meter);
    }
    return 0;
}

int replaced()
{
    const Meter meter = findMeter();
    pid_t manager = 0;
    promptRound("the window manager replaced while the green lamp was lit", meter,
                [&] { manager = replacingWindowManager(); });
    // Killed outright, as in a crash: mutter 48 told to quit leaves the windows it managed unmapped.
    promptRound("the window manager killed while the green lamp was lit", placed(meter.window), [&] {
        kill(manager, SIGKILL);
        waitpid(manager, nullptr, 0);
    });
    return 0;
}

namespace {

// One of Qt's title bars for Wayland, as it puts its buttons: their middles on a row this far above the form's top,
// and the places for buttons from the form's right edge, rightmost first.
struct Decoration
{
    std::string plugin;
    int rowAbove;
    std::vector<int> places;
};

// GNOME's bar (Qt 6.8 on) puts the buttons on the right of the desktop's layout, from the right, a place each;
// bradient draws minimise, maximise and close whatever the desktop says.
const Decoration adwaita{"adwaita", 19, {23, 59, 95}};
const Decoration bradient{"bradient", 15, {14, 37, 60}};

// The buttons a GNOME user with this layout sees, rightmost first.
std::vector<std::string> buttonsOnTheRight(const std::string &layout)
{
    std::vector<std::string> buttons;
    std::string right = layout.substr(layout.find(':') + 1);
    for (std::size_t at; !right.empty(); right = at == std::string::npos ? "" : right.substr(at + 1))
        buttons.insert(buttons.begin(), right.substr(0, at = right.find(',')));
    return buttons;
}

// What the desktop portal tells programs of GNOME's settings, as Qt asks it: one setting's value as GVariant text.
std::string portalSetting(const std::string &answer, const std::string &key)
{
    const std::string quoted = "'" + key + "': <";
    const auto at = answer.find(quoted);
    if (at == std::string::npos)
        return {};
    const auto from = at + quoted.size();
    return answer.substr(from, answer.find('>', from) - from);
}

std::string portalSettings()
{
    FILE *gdbus = popen("gdbus call --session --dest org.freedesktop.portal.Desktop --object-path "
                        "/org/freedesktop/portal/desktop --method org.freedesktop.portal.Settings.ReadAll "
                        "\"['org.gnome.desktop.wm.preferences', 'org.freedesktop.appearance']\" 2>&1",
                        "r");
    if (!gdbus)
        fail("cannot run gdbus");
    std::string answer;
    char chunk[4096];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, gdbus))
        answer.append(chunk, got);
    if (pclose(gdbus) != 0)
        fail("the desktop portal does not answer: " + answer);
    return answer;
}

// The title bar plugin the program has loaded, from its memory map: what it really draws with.
std::string loadedDecoration(pid_t pid)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const std::string folder = "/wayland-decoration-client/lib";
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find(folder); at != std::string::npos)
            return line.substr(at + folder.size(), line.rfind(".so") - at - folder.size());
    return "none";
}

int channelsApart(unsigned long a, unsigned long b)
{
    int most = 0;
    for (const int shift : {0, 8, 16})
        most = std::max(most, std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)));
    return most;
}

} // namespace

int titleBar()
{
    // GNOME's default layout, where the test sets none, and its default style.
    const char *layoutAsked = std::getenv("BUTTON_LAYOUT");
    const std::string layout = layoutAsked ? layoutAsked : "appmenu:close";
    const char *schemeAsked = std::getenv("COLOR_SCHEME");
    const bool dark = schemeAsked && std::string(schemeAsked) == "prefer-dark";
    const std::string settings = portalSettings();
    if (portalSetting(settings, "button-layout") != "'" + layout + "'")
        fail("the desktop portal does not tell GNOME's button layout " + layout + ": " + settings);
    if (portalSetting(settings, "color-scheme") != (dark ? "uint32 1" : "uint32 0"))
        fail(std::string("the desktop portal does not tell GNOME's ") + (dark ? "dark" : "default") +
             " style: " + settings);

    const Meter meter = findMeterInOutput(false, 1);
    // To a pixel: a screen cast blurs the lamp's edge a little differently from frame to frame.
    const auto lampAt = [](Point expected) {
        const auto lamp = patchOf(0xff0000, 25);
        return lamp && std::abs(lamp->x - expected.x) <= 1 && std::abs(lamp->y - expected.y) <= 1;
    };
    // A program that has ended may stay a zombie of the shell that started it until the shell gets round to it.
    const auto running = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skipped;
        char state = 'X';
        stat >> skipped >> skipped >> state;
        return state != 'X' && state != 'Z';
    };
    // A compositor may still be showing the window in, zoomed and faded: where it stays put is where it is.
    Point lamp = meter.redLamp;
    waitFor("the window to stay put", 5s, [&] {
        std::this_thread::sleep_for(200ms);
        const bool still = lampAt(lamp);
        lamp = patchOf(0xff0000, 25).value_or(lamp);
        return still;
    });

    // Qt 6.8 and later draw GNOME's own title bar on GNOME; earlier ones only bradient.
    const Decoration &expected = XDRIVER_GNOME_TITLE_BAR ? adwaita : bradient;
    if (const std::string loaded = loadedDecoration(meter.pid); loaded != expected.plugin)
        fail("the program's title bar is Qt's " + loaded + ", where Qt on GNOME draws " + expected.plugin);
    const std::vector<std::string> buttons = expected.plugin == "adwaita"
                                                 ? buttonsOnTheRight(layout)
                                                 : std::vector<std::string>{"close", "maximize", "minimize"};
    // The form's top left corner: the lamp's middle is 20 px below and right of it.
    const auto corner = [](Point lampAt) { return Point{lampAt.x - 20, lampAt.y - 20}; };
    const auto place = [&](Point form, std::size_t index) {
        return Point{form.x + 392 - expected.places.at(index), form.y - expected.rowAbove};
    };
    // Between the title and the buttons the bar is bare.
    const auto barColour = [&](Point form) { return pixelAt({form.x + 392 - 127, form.y - expected.rowAbove}); };
    const auto drawn = [&](Point form, std::size_t index) {
        const unsigned long bar = barColour(form);
        const Point middle = place(form, index);
        for (int y = middle.y - 6; y <= middle.y + 6; ++y)
            for (int x = middle.x - 6; x <= middle.x + 6; ++x)
                if (channelsApart(pixelAt({x, y}), bar) > 16)
                    return true;
        return false;
    };
    const auto shownAsExpected = [&](Point form) {
        for (std::size_t index = 0; index < expected.places.size(); ++index)
            if (drawn(form, index) != (index < buttons.size()))
                return false;
        return true;
    };
    std::string described;
    for (const auto &name : buttons)
        described = name + (described.empty() ? "" : ", ") + described;
    const std::string what = "a title bar with " + described + " from the left, " + (dark ? "dark" : "light");
    // The portal answers Qt's title bar a moment after the window shows.
    waitFor(what.c_str(), 5s, [&] {
        const unsigned long bar = barColour(corner(lamp));
        const bool darkBar = (bar >> 16 & 0xff) < 0x60 && (bar >> 8 & 0xff) < 0x60 && (bar & 0xff) < 0x60;
        // bradient takes the window's own colours, whatever the desktop's style.
        return shownAsExpected(corner(lamp)) && darkBar == (dark && expected.plugin == "adwaita");
    });

    // A maximise asked of the fixed window leaves it as it is, where it is.
    const auto unchanged = [&](const char *after) {
        std::this_thread::sleep_for(1s);
        // A desktop may take a while to show the window back, zooming, fading or moving it: judged once it is back
        // and still, or where it is after a few seconds.
        std::optional<Point> now;
        for (const auto end = Clock::now() + 6s; Clock::now() < end;) {
            const std::optional<Point> before = patchOf(0xff0000, 25);
            std::this_thread::sleep_for(300ms);
            now = patchOf(0xff0000, 25);
            if (before && now && before->x == now->x && before->y == now->y && lampAt(lamp))
                break;
        }
        if (!now)
            fail(std::string(after) + " left no lamp to be seen");
        if (!lampAt(lamp))
            fail(std::string(after) + " moved the window: its lamp from " + std::to_string(lamp.x) + "," +
                 std::to_string(lamp.y) + " to " + std::to_string(now->x) + "," + std::to_string(now->y));
        if (!shownAsExpected(corner(lamp)))
            fail(std::string(after) + " resized the window: its title bar's buttons are elsewhere");
    };
    const auto title = [&] { return Point{corner(lamp).x + 196, corner(lamp).y - expected.rowAbove}; };
    if (const auto maximise = std::find(buttons.begin(), buttons.end(), "maximize"); maximise != buttons.end()) {
        pointAt(place(corner(lamp), std::size_t(maximise - buttons.begin())));
        clickButton(1);
        unchanged("a click on the maximise button");
    }
    pointAt(title());
    clickButton(1);
    clickButton(1);
    unchanged("a double click on the title bar");

    const Point moved{lamp.x + 60, lamp.y + 40};
    button(true);
    for (int step = 1; step <= 20; ++step) {
        std::this_thread::sleep_for(10ms);
        pointAt({title().x + 3 * step, title().y + 2 * step});
    }
    button(false);
    waitFor("the window to follow a drag of its title bar", 5s, [&] { return lampAt(moved); });

    const auto close = std::find(buttons.begin(), buttons.end(), "close");
    if (close == buttons.end())
        fail("this layout has no close button to end the program by: " + layout);
    pointAt(place(corner(moved), std::size_t(close - buttons.begin())));
    clickButton(1);
    waitFor("the close button to end the program", 5s, [&] { return !patchOf(0xff0000, 25) && !running(meter.pid); });
    std::printf("title bar: Qt's %s with %s; maximise and a double click left the window as it was, a drag moved it, "
                "close ended the program\n",
                expected.plugin.c_str(), described.c_str());
    return 0;
}
