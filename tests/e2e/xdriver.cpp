// Drives the real program on an X display the way a person would: pointer and keys through XTest, the lamps
// read off the screen, the result read from the clipboard after Ctrl+C in the result box.
//
//   xdriver round          one round: start with the mouse, stop with Space, read and close the box
//   xdriver hidden         the window off the screen while the red lamp lights: timed from its return
//   xdriver timing N       N rounds, mouse and Space in turn, each stop held 100 ms while the program is held up
//                          for 50 ms, each reported time checked against the light: the first frame that showed
//                          the red lamp; --load keeps both cores busy meanwhile, --stalls stalls the program
//                          again and again while the lamp is due, --report only reports
//   ... --weston CLIENT    the same with the program inside weston's output on this display, CLIENT reporting
//                          weston's frames, and the result read from XWayland's clipboard (XWAYLAND_DISPLAY)
//   xdriver held           a key held from the green lamp through the red one makes no result
//   xdriver haste          the stopping press held or repeated, or a second one at once, leaves the box open
//   xdriver buttons        right and middle clicks never stop the clock, with the left button held or not
//   xdriver stall          a press while the program is stopped for 11 s still reports its own time

#include "Cases.h"
#include "Timing.h"
#include "XScreen.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool has(const std::vector<std::string> &args, const char *flag)
{
    return std::find(args.begin(), args.end(), flag) != args.end();
}

int timingMode(const std::vector<std::string> &args)
{
    const int rounds = std::stoi(args.at(1));
    const bool load = has(args, "--load");
    const bool stalls = has(args, "--stalls");
    const bool judge = !has(args, "--report");
    const auto weston = std::find(args.begin(), args.end(), "--weston");
    if (weston == args.end())
        // Xvfb's blank comes up to a frame after the pixel landed, and up to a millisecond early. It answers each
        // request for a blank from a timer of its own, set in whole milliseconds, so the program's report of a blank
        // may come up to 2 ms before or after the blank's time on the grid.
        return timing(rounds, load, stalls, {17700us, 2ms, nullptr, nullptr, judge});
    Display *const xwayland = XOpenDisplay(std::getenv("XWAYLAND_DISPLAY"));
    if (std::next(weston) == args.end() || !xwayland)
        fail("--weston needs the frame client and XWAYLAND_DISPLAY");
    // weston's x11 output stamps a frame about 10 ms after it put the frame on its window. Every client learns the
    // same presentation time of a frame.
    return timing(rounds, load, stalls, {16ms, 0ms, std::next(weston)->c_str(), xwayland, judge});
}

} // namespace

int main(int argc, char *argv[])
{
    openDisplay();
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each round as it ends, where a test is watched or cut short
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::map<std::string, std::function<int()>> modes{
        {"round", round}, {"hidden", hidden}, {"held", held}, {"haste", haste}, {"buttons", buttons}, {"stall", stall},
    };
    if (const auto found = modes.find(args.empty() ? "" : args[0]); args.size() == 1 && found != modes.end())
        return found->second();
    if (args.size() >= 2 && args[0] == "timing")
        return timingMode(args);
    fail("usage: xdriver round | hidden | held | haste | buttons | stall |\n"
         "       timing ROUNDS [--load] [--stalls] [--report] [--weston FRAME-CLIENT]");
}
