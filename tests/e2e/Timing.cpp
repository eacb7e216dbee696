#include "Timing.h"

#include "CompositorMeter.h"
#include "FrameTimes.h"
#include "Judgement.h"
#include "KernelHand.h"
#include "OutputPresents.h"
#include "PresentChain.h"
#include "Program.h"
#include "VblankOverruns.h"
#include "WaitingPress.h"
#include "WaylandFrames.h"

#include <wayland-client.h>

#include <X11/keysym.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

using namespace std::chrono_literals;

namespace {

// At least this many ms after the press the compositor stamped it. Its stamps are whole milliseconds of the monotonic
// clock or, weston's, of the wall clock, which is wallAhead ahead: the stamp names a moment near the press on one.
double stampedLate(std::uint32_t stamp, Clock::time_point pressed, Clock::duration wallAhead)
{
    double nearest = 1e9;
    for (const Clock::duration ahead : {Clock::duration::zero(), wallAhead}) {
        const auto there = pressed.time_since_epoch() + ahead;
        const auto thereMs = std::chrono::floor<std::chrono::milliseconds>(there);
        const double late = double(std::int32_t(stamp - std::uint32_t(thereMs.count()))) - ms(there - thereMs);
        if (std::abs(late) < std::abs(nearest))
            nearest = late;
    }
    return nearest;
}

// Waits until the compositor has answered all that was sent to it before: a compositor that never answers fails the
// test instead of holding it up for ever.
void roundtrip(wl_display *compositor)
{
    bool answered = false;
    wl_callback *const callback = wl_display_sync(compositor);
    static const wl_callback_listener listener{
        [](void *data, wl_callback *, std::uint32_t) { *static_cast<bool *>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &answered);
    const auto deadline = Clock::now() + 5s;
    while (!answered) {
        while (wl_display_prepare_read(compositor) != 0)
            wl_display_dispatch_pending(compositor);
        wl_display_flush(compositor);
        pollfd fd{wl_display_get_fd(compositor), POLLIN, 0};
        if (poll(&fd, 1, 10) > 0)
            wl_display_read_events(compositor);
        else
            wl_display_cancel_read(compositor);
        wl_display_dispatch_pending(compositor);
        if (!answered && Clock::now() > deadline)
            fail("the compositor did not answer within 5 s");
    }
    wl_callback_destroy(callback);
}

// mutter stamps a press that comes through libei when its main loop gets to it, which may be a frame later: the
// press is sent just after that loop answered at once, and a press stamped late all the same is set aside.
void whenAnsweringAtOnce(wl_display *compositor)
{
    const auto deadline = Clock::now() + 1s;
    for (;;) {
        const auto asked = Clock::now();
        roundtrip(compositor);
        if (Clock::now() - asked < 300us || Clock::now() > deadline)
            return;
    }
}

// Moves the program's window to an output of sway's, centred as sway first placed it, gives it the keyboard, and
// waits out a few of that output's frames. Where the lamp is to be seen on that output, the frame client goes too.
void moveTo(const std::string &output, bool withFrames = false)
{
    std::string command = "swaymsg -q '";
    if (withFrames)
        command += "[title=\"^wlframes$\"] move container to output " + output + ", move position 0 0; ";
    command += "[title=\"^Quobel Meter$\"] move container to output " + output + ", move position center, focus'";
    if (std::system(command.c_str()) != 0)
        fail("sway did not move the window to " + output);
    std::this_thread::sleep_for(300ms);
}

// Away to the output of the other rate and back, where the rig has one.
void roundTrip(const Rig &rig, const Meter &meter)
{
    if (!rig.away)
        return;
    moveTo(rig.away);
    // The output the rig sees is bare black where the window was, unless the window never left.
    if (pixelAt(meter.ok) != 0)
        fail(std::string("the window is still on the output seen, not on ") + rig.away);
    moveTo("X11-1");
}

// The kernel display's mode set to the next of the rates in MODES, where it names any.
struct Modes
{
    std::vector<std::string> rates;
    std::size_t next = 0;

    Modes()
    {
        std::istringstream list(std::getenv("MODES") ? std::getenv("MODES") : "");
        for (std::string rate; list >> rate;)
            rates.push_back(rate);
    }

    void change()
    {
        if (rates.empty())
            return;
        const std::string rate = rates[next++ % rates.size()];
        // Made by under-desktop, each named for its rate.
        const std::string command = "xrandr --output \"$KMS_OUTPUT\" --mode quobel-" + rate;
        if (std::system(command.c_str()) != 0)
            fail("xrandr did not set the mode of " + rate + " Hz");
        std::printf("the mode set: %s Hz\n", rate.c_str());
        // Its first blanks, before the lamps change.
        std::this_thread::sleep_for(200ms);
    }
};

// An output the rig sees, on an X display of its own.
struct SeenOutput
{
    Display *x;
    const char *output;
    double hertz;
    Meter meter{};
    std::vector<double> rates{}; // of its frames in each round judged on it
};

// The window over to the other screen: gone from the one, shown on the other. There the pointer is moved at once,
// or the next press would go where the pointer of the first screen rests.
void cross(std::vector<SeenOutput> &screens, std::size_t &on, Meter &meter)
{
    const std::size_t to = 1 - on;
    moveTo(screens[to].output, true);
    if (pixelAt(meter.ok) != 0)
        fail(std::string("the window is still on ") + screens[on].output);
    on = to;
    display = screens[on].x;
    meter = screens[on].meter;
    if (pixelAt(meter.ok) == 0)
        fail(std::string("the window did not come to ") + screens[on].output);
    pointAt({0, 0});
}

// When the red lamp first reached the screen on this rig, or why that cannot be known this round.
std::variant<Clock::time_point, std::string> lightOf(const Rig &rig, const Sighting &seen, const FrameTimes &frames,
                                                     const std::optional<WaylandFrames> &presented,
                                                     const std::optional<OutputPresents> &output)
{
    switch (rig.light) {
    case Light::OutputFrames:
        return output->showing(seen);
    case Light::FramesByContent:
        if (!seen.darkCount || !seen.redCount)
            return "the frame's number could not be read";
        if (*seen.redCount == *seen.darkCount)
            return "the lamp came in a frame that showed no new number";
        if (*seen.redCount != (*seen.darkCount + 1) % 4096)
            return "several frames came while the lamp was being looked for";
        if (const auto at = presented->presented(*seen.redCount))
            return *at;
        return "the compositor did not report the frame that showed the lamp";
    case Light::Blanks:
    case Light::FramesByTime:
        break;
    }
    return frames.showing(seen.darkAsked, seen.redAnswered, rig.lag, rig.spread, rig.early);
}

} // namespace

int timing(int rounds, bool load, bool stalls, const Rig &rig)
{
    FrameTimes frames;
    std::optional<PresentChain> blanks;
    std::optional<WaylandFrames> presented;
    if (rig.light == Light::Blanks)
        blanks.emplace(frames, rig.kernel ? Period{} : Period{rig.period});
    else if (rig.light != Light::OutputFrames)
        presented.emplace(rig.frameClient, rig.light == Light::FramesByContent, frames);
    std::optional<VblankOverruns> overruns;
    if (rig.kernel)
        overruns.emplace();
    Modes modes;
    Meter meter = rig.inOutput ? findMeterInOutput(rig.light == Light::FramesByContent, rig.scale) : findMeter();
    const Window manager = rig.composited ? compositingManager() : None;
    if (rig.composited && manager == None)
        fail("no compositing manager runs on the display");
    std::vector<SeenOutput> screens;
    std::size_t on = 0;
    if (rig.awayDisplay) {
        Display *const there = XOpenDisplay(rig.awayDisplay);
        if (!there)
            fail("cannot open AWAY_DISPLAY");
        screens = {{display, "X11-1", rig.hertz > 0 ? rig.hertz : 60, meter}, {there, rig.away, rig.awayHertz}};
        moveTo(rig.away, true);
        display = there;
        on = 1;
        screens[on].meter = meter = findMeterInOutput(true, rig.scale);
        cross(screens, on, meter);
    }
    Display *const xwayland =
        rig.clipboard == Clipboard::XWayland ? XOpenDisplay(std::getenv("XWAYLAND_DISPLAY")) : nullptr;
    if (rig.clipboard == Clipboard::XWayland && !xwayland)
        fail("cannot open XWAYLAND_DISPLAY");
    // Through XWayland the press goes on to another X server, which stamps it itself.
    const bool throughCompositor =
        rig.inOutput && !(xwayland && xwaylandWindow(xwayland, DefaultRootWindow(xwayland), "Quobel Meter"));
    std::optional<WaitingPress> waiting;
    if (throughCompositor) {
        waiting.emplace(meter.pid);
        std::printf("the compositor's stamps: %s\n", waiting->refused().empty()
                                                         ? "read from the program's socket"
                                                         : ("not readable: " + waiting->refused()).c_str());
    }
    // The X server stamps a press from the kernel when its input thread reads it, which the driver hears of too.
    const bool readsStamps = (waiting && waiting->refused().empty()) || kernelHand;
    const bool asksCompositor = (waiting && !readsStamps) || desktopHand;
    const std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> compositor(
        asksCompositor ? wl_display_connect(nullptr) : nullptr, &wl_display_disconnect);
    if (asksCompositor && !compositor)
        fail("cannot connect to the compositor");
    // A nested compositor's output window is given each frame at a refresh, and copied into a millisecond or so
    // later: the refresh is the light.
    std::optional<OutputPresents> output;
    if (rig.light == Light::OutputFrames)
        output.emplace(meter.window);
    const char *priority = std::getenv("XDRIVER_PRIORITY");
    std::printf("priority: %s\n", priority ? priority : "not known");
    const std::vector<pid_t> busy = busyProcesses(load ? 2 : 0, meter.pid);
    std::mt19937 chance(std::random_device{}());
    Tally tally;
    while (tally.kept() < rounds && tally.discarded() <= 3 * rounds) {
        // Where rounds are judged on two screens in turn, each way of pressing is tried on each.
        const int turn = screens.empty() ? tally.kept() : tally.kept() / 2;
        const Press how = turn % 2 ? Press::Space : Press::Mouse;
        if (tally.kept() + tally.discarded() > 0) {
            if ((tally.kept() + tally.discarded()) % 2)
                modes.change();
            if (screens.empty())
                roundTrip(rig, meter);
            else
                for (int trip = 0; trip < 2; ++trip)
                    cross(screens, on, meter);
        }
        if (how == Press::Space)
            clickToFocus(meter);
        startRound(meter, how);
        if (overruns)
            overruns->since();
        // The wait for the red lamp is seconds longer than the trip, or the change of mode.
        modes.change();
        if (screens.empty())
            roundTrip(rig, meter);
        else
            cross(screens, on, meter);
        const auto arrived = Clock::now();
        const Sighting seen = sightRed(meter, stalls);
        std::string name = how == Press::Mouse ? "mouse" : "Space";
        if (!screens.empty()) {
            screens[on].rates.push_back(frames.hertz(arrived, seen.redAnswered));
            name += std::string(" on ") + screens[on].output;
        }
        // A reaction of a person's length, different each round, so no constant can stand in for the truth. Its
        // fraction of a millisecond too: in whole milliseconds after the sighting, the presses of a run would fall
        // at much the same point of the millisecond that the stamps cut off.
        const auto planned = seen.redAsked + std::chrono::microseconds(150'000 + chance() % 250'000);
        std::this_thread::sleep_until(planned);
        const auto woke = Clock::now();
        if (how == Press::Space)
            focus(meter.window);
        // The program is kept from running for 50 ms around the press, as a busy machine might: the press
        // still happened when it happened.
        stop(meter.pid);
        if (desktopHand)
            whenAnsweringAtOnce(compositor.get());
        // The kernel's mouse is put in place before the clock starts, not with the press.
        if (kernelHand && how == Press::Mouse)
            pointAt(meter.ok);
        if (kernelHand)
            kernelHand->forget();
        const auto pressed = Clock::now();
        const auto wallAhead = std::chrono::system_clock::now().time_since_epoch() - pressed.time_since_epoch();
        if (how == Press::Space)
            key(XK_space, true); // already focused, so the press is one request
        else
            pressDown(meter, how);
        if (!kernelHand)
            XSync(display, False);
        // Under a compositor the press reaches the program through it, and it stamps the press when it reads it
        // from X. Where its stamp cannot be read, a compositor slow to answer just after the press may have
        // stamped it as late.
        if (compositor && !readsStamps)
            roundtrip(compositor.get());
        const auto sent = Clock::now();
        std::this_thread::sleep_for(50ms);
        std::optional<double> late;
        if (readsStamps)
            if (const auto stamp =
                    kernelHand ? kernelHand->stamp() : waiting->stamp(how == Press::Space ? KEY_SPACE : BTN_LEFT))
                late = stampedLate(*stamp, pressed, wallAhead);
        kill(meter.pid, SIGCONT);
        std::this_thread::sleep_for(50ms); // the finger rests on the button for 100 ms in all
        release(how);
        const long reported = rig.clipboard == Clipboard::X          ? readAndCloseBox()
                              : rig.clipboard == Clipboard::XWayland ? readAndCloseXWaylandBox(xwayland)
                                                                     : readAndCloseWaylandBox();

        // One that went away, crashed say, left the round to the bare X display.
        if (compositingManager() != manager)
            fail("the compositing manager has gone from the display");
        const Measuring measuring{planned, woke, pressed, sent, readsStamps, late};
        const auto onset = lightOf(rig, seen, frames, presented, output);
        std::optional<Disturbance> disturbance = disturbed(measuring);
        if (const int missed = overruns ? overruns->since() : 0; !disturbance && missed)
            disturbance = Disturbance{"the guest's vblank timer overran", " (" + std::to_string(missed) + " times)"};
        if (!disturbance && std::holds_alternative<std::string>(onset))
            disturbance = Disturbance{std::get<std::string>(onset), ""};
        if (disturbance) {
            std::printf("%s: reported %ld ms, set aside: %s%s\n", name.c_str(), reported, disturbance->why.c_str(),
                        disturbance->detail.c_str());
            tally.setAside(disturbance->why);
            continue;
        }
        const double lightTruth = ms(pressed - std::get<Clock::time_point>(onset));
        const double framebufferTruth = ms(pressed - seen.redAsked);
        // A time cut off to whole milliseconds stands for the whole millisecond after it: judged from its start, a
        // program exact to the microsecond would seem half a millisecond short on average.
        const double shown = double(reported) + 0.5;
        char stamped[48] = "";
        if (late)
            std::snprintf(stamped, sizeof stamped, "; stamped %.2f ms or less after the press", *late + 1);
        std::printf("%s: reported %ld ms, light %.2f ms, error %+.2f ms (framebuffer %.2f ms, error %+.2f ms; "
                    "frame %.1f ms after the sighting%s)\n",
                    name.c_str(), reported, lightTruth, shown - lightTruth, framebufferTruth, shown - framebufferTruth,
                    ms(std::get<Clock::time_point>(onset) - seen.redAnswered), stamped);
        tally.keep(how, shown - lightTruth, shown - framebufferTruth);
    }
    for (const pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    tally.print(load);
    // Each screen's frames, in the rounds judged on it, at the rate that screen was asked to run at.
    for (const SeenOutput &screen : screens) {
        const std::vector<double> &rates = screen.rates;
        const double sum = std::accumulate(rates.begin(), rates.end(), 0.0);
        const double hertz = rates.empty() ? 0 : sum / double(rates.size());
        std::printf("%s's refresh: %.3f Hz, as its frames came\n", screen.output, hertz);
        if (std::abs(hertz / screen.hertz - 1) > 0.0005) {
            std::printf("%s does not run at %g Hz here\n", screen.output, screen.hertz);
            return 1;
        }
    }
    if (!screens.empty())
        return tally.verdict(rounds);
    // A desktop that ran at another rate than the one asked for has not been tried at it.
    const std::optional<double> stated = presented ? presented->statedHertz() : std::nullopt;
    const double hertz = output ? output->hertz() : stated ? *stated : frames.hertz();
    std::printf("the desktop's refresh: %.3f Hz, %s\n", hertz,
                stated ? "as the compositor states it" : "as its frames came");
    if (rig.hertz > 0 && std::abs(hertz / rig.hertz - 1) > 0.0005) {
        std::printf("this desktop does not run at %g Hz here\n", rig.hertz);
        return 1;
    }
    return tally.verdict(rounds);
}
