// Drives the real program on an X display the way a person would: pointer and keys through XTest (or libei, where
// the desktop takes no input through the X display), the lamps read off the screen, the result read from the clipboard
// after Ctrl+C in the result box.
//
//   xdriver round          one round: start with the mouse, stop with Space, read and close the box
//   xdriver hidden         the window off the screen while the red lamp lights: timed from its return
//   xdriver timing N       N rounds, mouse and Space in turn, each stop held 100 ms while the program is held up
//                          for 50 ms, each reported time checked against the light: the first frame that showed
//                          the red lamp; --load keeps both cores busy meanwhile, --stalls stalls the program
//                          again and again while the lamp is due
//   ... --desktop NAME     the same on another desktop nested on this display (see under-desktop); where the
//       --frames CLIENT    compositor reports its frames, CLIENT is the tests' Wayland client that hears them
//   xdriver held           a key held from the green lamp through the red one makes no result
//   xdriver haste          the stopping press held or repeated, or a second one at once, leaves the box open
//   xdriver buttons        right and middle clicks never stop the clock, with the left button held or not
//   xdriver stall          a press while the program is stopped for 11 s still reports its own time
//   xdriver shown          the window's first picture reaches the screen soon after the window does
//   xdriver compositing    succeeds once a compositing manager runs on the display
//   xdriver lit            succeeds once the red lamp is on the screen, in whatever window
//   xdriver covered        other windows over part of the lamps, from before the round and from just after red
//   xdriver moved N        the window moved a native pixel at a time, N times: a round at each position
//   xdriver replaced       the window manager replaced while the green lamp is lit, then killed
//                          (each: every press gets its box at once, timed within a frame of the light)
//   xdriver titlebar       the title bar Qt draws in GNOME's session, under a compositor that leaves the frame to
//                          the program

#include "Cases.h"
#include "DesktopCases.h"
#include "KernelHand.h"
#include "Timing.h"
#include "XScreen.h"
#ifdef XDRIVER_EIS
#include "EisHand.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A window manager names itself before it takes the windows over; a compositing one owns this selection once it has.
int compositing()
{
    return compositingManager() != None ? 0 : 1;
}

// The red lamp is on the screen, in whichever window: the program has started on its display.
int lit()
{
    waitFor("the red lamp", 20s, [] { return patchOf(0xff0000, 25).has_value(); });
    return 0;
}

bool has(const std::vector<std::string> &args, const char *flag)
{
    return std::find(args.begin(), args.end(), flag) != args.end();
}

// The desktops the tests run the program on, each with how its light is known and its result read. X11 at 60 Hz:
// Xvfb's blank comes up to a frame after the pixel landed, and up to a millisecond early; it answers each request
// for a blank from a timer of its own, set in whole milliseconds, so the program's report of a blank may come up to
// 2 ms before or after the blank's time on the grid. weston's x11 output stamps a frame about 10 ms after it put the
// frame on its window, and every client learns the same presentation time of a frame. mutter's presented times
// spread over more than a frame around its pixels, so its frames are told by what they show. KWin says nothing of
// when it presented a frame to anyone but the window itself, but its output window is given each frame through
// Present, at a blank of the X server's. weston at scale 2 draws the lamp twice the size on this display; mutter at
// 1.5 shows its output at its logical size, the lamp as large as at scale 1. On the kernel's display (xorg, and
// mutter-xorg over it) the blanks are reported exactly, both to the program and to the rig, at 60 Hz or faster.
const std::map<std::string, Rig> desktops{
    {"xvfb", {Light::Blanks, Clipboard::X, false, 17700us, 2ms, nullptr, 1}},
    {"mutter-x11", {Light::Blanks, Clipboard::X, false, 17700us, 2ms, nullptr, 1}},
    {"weston", {Light::FramesByTime, Clipboard::XWayland, true, 16ms, 0ms, nullptr, 1}},
    {"weston-xwayland", {Light::FramesByTime, Clipboard::XWayland, true, 16ms, 0ms, nullptr, 1}},
    {"weston-scaled", {Light::FramesByTime, Clipboard::XWayland, true, 16ms, 0ms, nullptr, 2}},
    {"mutter", {Light::FramesByContent, Clipboard::XWayland, true, {}, {}, nullptr, 1}},
    {"mutter-scaled", {Light::FramesByContent, Clipboard::XWayland, true, {}, {}, nullptr, 1}},
    {"sway", {Light::FramesByContent, Clipboard::Wayland, true, {}, {}, nullptr, 1}},
    {"sway-outputs", {Light::FramesByContent, Clipboard::Wayland, true, {}, {}, nullptr, 1}},
    {"sway-screens", {Light::FramesByContent, Clipboard::Wayland, true, {}, {}, nullptr, 1}},
    {"kwin", {Light::OutputFrames, Clipboard::Wayland, true, {}, {}, nullptr, 1}},
    {"kwin-in-sway", {Light::FramesByContent, Clipboard::Wayland, true, {}, {}, nullptr, 1}},
    {"weston-in-sway", {Light::FramesByContent, Clipboard::XWayland, true, {}, {}, nullptr, 1}},
    {"mutter-devkit", {Light::FramesByContent, Clipboard::XWayland, true, {}, {}, nullptr, 1}},
    {"xorg", {Light::Blanks, Clipboard::X, false, 17700us, 0us, nullptr, 1}},
    {"mutter-xorg", {Light::Blanks, Clipboard::X, false, 17700us, 0us, nullptr, 1}},
};

// timing ROUNDS [--desktop NAME] [--frames CLIENT] [--load] [--stalls]
int timingMode(const std::vector<std::string> &args)
{
    const auto option = [&](const char *flag) {
        const auto at = std::find(args.begin(), args.end(), flag);
        return at != args.end() && std::next(at) != args.end() ? std::next(at)->c_str() : nullptr;
    };
    const char *desktop = option("--desktop");
    const auto found = desktops.find(desktop ? desktop : "xvfb");
    if (found == desktops.end())
        fail(std::string("no desktop ") + desktop);
    Rig rig = found->second;
    rig.kernel = found->first == "xorg" || found->first == "mutter-xorg";
    rig.composited = found->first == "mutter-x11" || found->first == "mutter-xorg";
    // Another rate than 60 Hz, where one was asked for, which the desktop's frames must show. On the bare X display a
    // frame later; and the program, which places a blank by its neighbours and the period rather than by its own
    // report, puts it within a twelfth of a frame of its place on the grid: a lamp that near a blank is set aside.
    // But never later than its report, which may come a millisecond early: a lamp that near before a blank too.
    if (const char *hertz = std::getenv("REFRESH")) {
        // A kernel display's mode keeps the rate its timings give.
        const char *exact = std::getenv("KMS_HERTZ");
        rig.hertz = std::stod(rig.kernel && exact ? exact : hertz);
        std::printf("the refresh asked for: %s Hz\n", hertz);
        if (rig.light == Light::Blanks && !rig.kernel) {
            rig.period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / rig.hertz));
            rig.lag = rig.period + 1'033us;
            rig.spread = rig.period / 12;
            rig.early = 1ms;
        }
    }
    // Its headless output shows the rig nothing: the lamp is seen on the other.
    if (found->first == "sway-outputs")
        rig.away = "HEADLESS-1";
    if (found->first == "sway-screens") {
        rig.away = "WL-1";
        rig.awayDisplay = std::getenv("AWAY_DISPLAY");
        const char *hertz = std::getenv("AWAY_REFRESH");
        if (!rig.awayDisplay || !hertz)
            fail("sway-screens needs AWAY_DISPLAY and AWAY_REFRESH");
        rig.awayHertz = std::stod(hertz);
    }
    rig.frameClient = option("--frames");
    if (!rig.frameClient && (rig.light == Light::FramesByTime || rig.light == Light::FramesByContent))
        fail("the frames of this desktop need --frames CLIENT");
    return timing(std::stoi(args.at(1)), has(args, "--load"), has(args, "--stalls"), rig);
}

} // namespace

int main(int argc, char *argv[])
{
    openDisplay();
    // Where the desktop takes no input through the X display (XDRIVER_LIBEI set), the hand reaches it through libei.
#ifdef XDRIVER_EIS
    std::optional<EisHand> hand;
    if (std::getenv("XDRIVER_LIBEI"))
        desktopHand = &hand.emplace();
#else
    if (std::getenv("XDRIVER_LIBEI"))
        fail("this desktop takes input through libei: the driver needs Debian's libei-dev and libglib2.0-dev");
#endif
    // On the kernel's own display (XDRIVER_UINPUT set), the presses come from the kernel's devices, as a person's do.
    std::optional<KernelHand> kernel;
    if (std::getenv("XDRIVER_UINPUT"))
        kernelHand = &kernel.emplace();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each round as it ends, where a test is watched or cut short
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::map<std::string, std::function<int()>> modes{
        {"round", round}, {"hidden", hidden},           {"held", held},   {"haste", haste},     {"buttons", buttons},
        {"stall", stall}, {"compositing", compositing}, {"shown", shown}, {"covered", covered}, {"replaced", replaced},
        {"lit", lit},     {"titlebar", titleBar},
    };
    if (const auto found = modes.find(args.empty() ? "" : args[0]); args.size() == 1 && found != modes.end())
        return found->second();
    if (args.size() >= 2 && args[0] == "timing")
        return timingMode(args);
    if (args.size() == 2 && args[0] == "moved")
        return moved(std::stoi(args[1]));
    fail("usage: xdriver round | hidden | held | haste | buttons | stall | shown | compositing | lit | covered |\n"
         "       replaced | titlebar | moved POSITIONS |\n"
         "       timing ROUNDS [--desktop NAME] [--frames CLIENT] [--load] [--stalls]");
}
