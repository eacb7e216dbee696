// Looks at the X server's screen for the benchmark, so that a frame counts once the server has it, not when the
// program thinks it has drawn it.
//   screen_watch [--keep] X Y RRGGBB -- PROGRAM [ARG...]
//       Starts PROGRAM and prints "MS PID": the milliseconds from exec until its first window shows colour
//       RRGGBB at X, Y of that window, and the program's pid. Then ends the program, or with --keep waits
//       until someone ends it by that pid. The program never outlives the watcher.
//   screen_watch --colour X Y
//       Prints the colour of the screen at X, Y as RRGGBB.
//   screen_watch --frames X Y W H MS
//       Prints how many times a second the picture in that part of the screen changed over MS milliseconds.
//   screen_watch --find RRGGBB
//       Prints "X Y", the middle of the pixels of that colour on the screen, or fails where there are none.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long allPlanes = ~0UL;

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "screen_watch: %s\n", message);
    std::exit(2);
}

// Asks the program to end, and makes it after a while.
void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 200; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int number(const char *text)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 0);
    if (end == text || *end != '\0')
        fail("expected a number");
    return static_cast<int>(value);
}

Display *openDisplay()
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        fail("cannot open the display");
    // A failed XGetImage returns null instead of ending the process.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    return display;
}

// The 8 bits of one channel, wherever the visual keeps them.
unsigned channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / (mask >> shift));
}

std::optional<unsigned> colourAt(Display *display, int x, int y)
{
    XImage *image = XGetImage(display, XDefaultRootWindow(display), x, y, 1, 1, allPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    const unsigned colour = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                            channel(pixel, image->blue_mask);
    XDestroyImage(image);
    return colour;
}

int launch(bool keep, int x, int y, unsigned want, char **command)
{
    Display *display = openDisplay();
    const Window root = XDefaultRootWindow(display);
    // Selected before the program starts, so the mapping of its window cannot slip by.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        fail("cannot fork");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execvp(command[0], command);
        _exit(127);
    }
    const auto deadline = start + 20s;
    const auto giveUp = [pid](const char *message) {
        stop(pid);
        fail(message);
    };

    Window window = 0;
    while (window == 0) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            fail("the program ended without showing a window");
        if (Clock::now() > deadline)
            giveUp("the program showed no window");
        while (window == 0 && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.override_redirect == False)
                window = event.xmap.window;
        }
        pollfd connection{XConnectionNumber(display), POLLIN, 0};
        if (window == 0)
            poll(&connection, 1, 10);
    }
    int screenX = 0;
    int screenY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, root, x, y, &screenX, &screenY, &child);

    // Without a compositor nothing reports when pixels change, so poll; a millisecond apart keeps the watcher
    // from taking much from the program it times.
    while (colourAt(display, screenX, screenY) != want) {
        if (Clock::now() > deadline)
            giveUp("the expected colour never appeared");
        std::this_thread::sleep_for(1ms);
    }
    const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
    XCloseDisplay(display);
    std::printf("%.1f %d\n", elapsed.count(), pid);
    std::fflush(stdout);

    if (keep)
        waitpid(pid, nullptr, 0);
    else
        stop(pid);
    return 0;
}

int frames(int x, int y, int width, int height, int milliseconds)
{
    Display *display = openDisplay();
    const Window root = XDefaultRootWindow(display);
    std::vector<char> last;
    int changes = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Sampled several times per frame at 60 frames a second, so that every frame is seen.
    while (Clock::now() < end) {
        XImage *image = XGetImage(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  allPlanes, ZPixmap);
        if (image == nullptr)
            fail("that rectangle is not on the screen");
        const char *data = image->data;
        const char *dataEnd = data + static_cast<std::ptrdiff_t>(image->bytes_per_line) * image->height;
        if (!last.empty() && !std::equal(data, dataEnd, last.begin(), last.end()))
            ++changes;
        last.assign(data, dataEnd);
        XDestroyImage(image);
        std::this_thread::sleep_for(2ms);
    }
    XCloseDisplay(display);
    std::printf("%.1f\n", changes * 1000.0 / milliseconds);
    return 0;
}

int find(unsigned want)
{
    Display *display = openDisplay();
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    XImage *image = XGetImage(display, XDefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), allPlanes, ZPixmap);
    if (image == nullptr)
        fail("cannot read the screen");
    long sumX = 0;
    long sumY = 0;
    long count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned colour = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                                    channel(pixel, image->blue_mask);
            if (colour == want) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    if (count == 0)
        return 1;
    std::printf("%ld %ld\n", sumX / count, sumY / count);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--colour") {
        Display *display = openDisplay();
        const auto colour = colourAt(display, number(argv[2]), number(argv[3]));
        if (!colour)
            fail("that point is not on the screen");
        std::printf("%06x\n", *colour);
        XCloseDisplay(display);
        return 0;
    }
    if (args.size() == 2 && args[0] == "--find")
        return find(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 16)));
    if (args.size() == 6 && args[0] == "--frames")
        return frames(number(argv[2]), number(argv[3]), number(argv[4]), number(argv[5]), number(argv[6]));

    const bool keep = !args.empty() && args[0] == "--keep";
    const int first = keep ? 2 : 1;
    if (argc < first + 5 || std::string(argv[first + 3]) != "--") {
        std::fputs("usage: screen_watch [--keep] X Y RRGGBB -- PROGRAM [ARG...]\n"
                   "       screen_watch --colour X Y\n"
                   "       screen_watch --frames X Y W H MS\n"
                   "       screen_watch --find RRGGBB\n",
                   stderr);
        return 2;
    }
    const unsigned want = static_cast<unsigned>(std::strtoul(argv[first + 2], nullptr, 16));
    return launch(keep, number(argv[first]), number(argv[first + 1]), want, argv + first + 4);
}
