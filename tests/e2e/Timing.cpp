#include "Timing.h"

#include "CompositorMeter.h"
#include "FrameTimes.h"
#include "Judgement.h"
#include "PresentChain.h"
#include "Program.h"
#include "WaitingPress.h"
#include "WaylandFrames.h"

#include <wayland-client.h>

#include <X11/keysym.h>

#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/wait.h>

#include <memory>
#include <optional>
#include <random>
#include <variant>

using namespace std::chrono_literals;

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
    Tally tally;
    while (tally.kept() < rounds && tally.discarded() <= 2 * rounds) {
        const Press how = tally.kept() % 2 ? Press::Space : Press::Mouse;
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

        const Measuring measuring{seen, planned, woke, pressed, sent, readsStamps, stampedLate};
        const auto onset = frames.showing(seen.darkAsked, seen.redAnswered, rig.lag, rig.spread);
        std::optional<Disturbance> disturbance = disturbed(measuring);
        if (!disturbance && std::holds_alternative<std::string>(onset))
            disturbance = Disturbance{std::get<std::string>(onset), ""};
        if (disturbance) {
            std::printf("%s: reported %ld ms, set aside: %s%s\n", name, reported, disturbance->why.c_str(),
                        disturbance->detail.c_str());
            tally.setAside(disturbance->why);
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
        tally.keep(how, double(reported) - lightTruth, double(reported) - framebufferTruth);
    }
    for (const pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    tally.print(load);
    return tally.verdict(rounds, rig.judge);
}
