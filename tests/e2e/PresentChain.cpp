#include "PresentChain.h"

#include <xcb/present.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace std::chrono_literals;

PresentChain::PresentChain(FrameTimes &frames, Period simulated) : connection(xcb_connect(nullptr, nullptr))
{
    const std::unique_ptr<xcb_present_query_version_reply_t, decltype(&std::free)> version(
        xcb_present_query_version_reply(connection, xcb_present_query_version(connection, 1, 0), nullptr), &std::free);
    if (xcb_connection_has_error(connection) || !version) {
        std::fprintf(stderr, "xdriver: the X server has no Present extension\n");
        std::exit(1);
    }
    thread = std::jthread([this, &frames, simulated](std::stop_token stop) { follow(stop, frames, simulated); });
}

PresentChain::~PresentChain()
{
    thread.request_stop();
    thread.join();
    xcb_disconnect(connection);
}

void PresentChain::follow(std::stop_token stop, FrameTimes &frames, Period simulated)
{
    // The root window is always shown, and its screen's blanks are everybody's.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t id = xcb_generate_id(connection);
    xcb_present_select_input(connection, id, root, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    xcb_special_event_t *events = xcb_register_for_special_xge(connection, &xcb_present_id, id, nullptr);
    xcb_present_notify_msc(connection, root, 0, 0, 1, 0); // the next blank, whichever it is
    xcb_flush(connection);

    uint64_t last = 0;
    uint64_t lastUst = 0;
    while (!stop.stop_requested()) {
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        poll(&fd, 1, 100);
        while (xcb_generic_event_t *event = xcb_poll_for_special_event(connection, events)) {
            const auto *notify = reinterpret_cast<xcb_present_complete_notify_event_t *>(event);
            xcb_present_notify_msc(connection, root, 0, notify->msc + 1, 0, 0);
            xcb_flush(connection);
            // A request that came half a frame late is answered at once, at no blank: its time is not one of the
            // grid's, whose blanks Xvfb reports a period apart to within a millisecond or so.
            const auto step = std::chrono::microseconds(notify->ust - lastUst);
            const bool follows = last != 0 && notify->msc == last + 1 &&
                                 (!simulated || (step > *simulated - 1'170us && step < *simulated + 1'230us));
            // The notification's time is the server's monotonic clock, which is the steady clock here.
            const FrameTimes::Clock::time_point at(std::chrono::microseconds(notify->ust));
            if (simulated)
                frames.add(at, follows, notify->msc);
            else
                frames.add(at, follows);
            last = notify->msc;
            lastUst = notify->ust;
            std::free(event);
        }
    }
    xcb_unregister_for_special_event(connection, events);
}
