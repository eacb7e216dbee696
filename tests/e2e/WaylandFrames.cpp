#include "WaylandFrames.h"

#include "Program.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

WaylandFrames::WaylandFrames(const char *path, bool counting, FrameTimes &frames) : counting(counting)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        std::perror("xdriver: pipe");
        std::exit(1);
    }
    client = fork();
    if (client == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the driver
        // Where the program's compositor is nested in another, the frames that reach the screen are the other's.
        if (const char *outer = std::getenv("FRAMES_WAYLAND_DISPLAY"))
            setenv("WAYLAND_DISPLAY", outer, 1);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl(path, path, counting ? "--count" : static_cast<char *>(nullptr), static_cast<char *>(nullptr));
        _exit(1);
    }
    close(ends[1]);
    pipe = ends[0];
    thread = std::jthread([this, &frames](std::stop_token stop) { follow(stop, frames); });
}

std::optional<FrameTimes::Clock::time_point> WaylandFrames::presented(std::uint32_t count) const
{
    // The newest number of those that look alike on the screen.
    const std::lock_guard lock(mutex);
    for (auto frame = byCount.rbegin(); frame != byCount.rend(); ++frame)
        if (frame->first % 4096 == count)
            return frame->second;
    return std::nullopt;
}

WaylandFrames::~WaylandFrames()
{
    thread.request_stop();
    thread.join();
    end(client);
    close(pipe);
}

void WaylandFrames::follow(std::stop_token stop, FrameTimes &frames)
{
    std::string pending;
    long long last = 0;
    while (!stop.stop_requested()) {
        pollfd fd{pipe, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = read(pipe, chunk, sizeof chunk);
        if (got <= 0) {
            std::fprintf(stderr, "xdriver: the Wayland frame client stopped\n");
            std::exit(1);
        }
        pending.append(chunk, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            // "COUNT TIME REFRESH": the count 0 where the client does not count, the refresh in nanoseconds as the
            // compositor states it, 0 where it does not.
            std::istringstream line(pending.substr(0, end));
            std::uint32_t count = 0;
            long long shown = 0;
            std::uint32_t refresh = 0;
            line >> count >> shown >> refresh;
            if (refresh)
                statedRefresh = refresh;
            const FrameTimes::Clock::time_point at{std::chrono::nanoseconds(shown)};
            // A compositor that is kept busy repaints every 20 ms or so; a longer pause means a frame went unreported.
            frames.add(at, last != 0 && shown - last < 30'000'000);
            last = shown;
            if (counting) {
                // A number shown again in later frames was first presented in the first of them.
                const std::lock_guard lock(mutex);
                byCount.try_emplace(count, at);
            }
        }
    }
}

std::optional<double> WaylandFrames::statedHertz() const
{
    if (const std::uint32_t refresh = statedRefresh)
        return 1e9 / refresh;
    return std::nullopt;
}
