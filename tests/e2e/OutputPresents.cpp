#include "OutputPresents.h"

#include "FrameTimes.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>

using namespace std::chrono_literals;

OutputPresents::OutputPresents(Window output) : connection(xcb_connect(nullptr, nullptr))
{
    if (xcb_connection_has_error(connection))
        fail("cannot open a second connection to the X server");
    thread = std::jthread([this, output](std::stop_token stop) { follow(stop, output); });
}

OutputPresents::~OutputPresents()
{
    thread.request_stop();
    thread.join();
    xcb_disconnect(connection);
}

void OutputPresents::follow(std::stop_token stop, Window output)
{
    // Each client that asks is told of every frame presented in the window, whoever presented it.
    const std::uint32_t id = xcb_generate_id(connection);
    xcb_present_select_input(connection, id, xcb_window_t(output), XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_special_event_t *events = xcb_register_for_special_xge(connection, &xcb_present_id, id, nullptr);
    xcb_flush(connection);
    while (!stop.stop_requested()) {
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, 100);
        while (xcb_generic_event_t *event = xcb_poll_for_special_event(connection, events)) {
            const auto *notify = reinterpret_cast<xcb_present_complete_notify_event_t *>(event);
            // A frame skipped for a later one never reached the window.
            if (notify->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP && notify->mode != XCB_PRESENT_COMPLETE_MODE_SKIP) {
                const std::lock_guard lock(mutex);
                // The server's monotonic clock, which is the steady clock here.
                presented.emplace_back(std::chrono::microseconds(notify->ust));
            }
            std::free(event);
        }
    }
    xcb_unregister_for_special_event(connection, events);
}

std::variant<Clock::time_point, std::string> OutputPresents::showing(const Sighting &seen) const
{
    // The server reports a frame's time before it copies the frame in, a millisecond or two before on a busy
    // machine: the frame that brought the lamp may be reported a little before the last look that saw it dark.
    const auto from = seen.darkAsked - 4ms;
    const std::lock_guard lock(mutex);
    const auto first = std::lower_bound(presented.begin(), presented.end(), from);
    const auto end = std::lower_bound(first, presented.end(), seen.redAnswered);
    if (first == end)
        return "no frame of the output came around the lamp";
    if (end - first > 1)
        return "several frames of the output came while the lamp was being looked for";
    return *first;
}

double OutputPresents::hertz() const
{
    FrameTimes frames;
    const std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < presented.size(); ++i)
        frames.add(presented[i], i > 0 && presented[i] - presented[i - 1] < 100ms);
    return frames.hertz();
}
