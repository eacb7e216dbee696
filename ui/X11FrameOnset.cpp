#include "X11FrameOnset.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/present.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {
// Serials that tell the kinds of request apart in the server's answers.
constexpr std::uint32_t StartSerial = 1;
constexpr std::uint32_t BlankSerial = 2;
constexpr std::uint32_t MarkSerial = 3;
// Blanks asked for ahead of the last one reported: enough to outlast the gap between two paints, even where
// the program is kept from running for a while.
constexpr std::uint64_t Ahead = 8;
} // namespace

X11FrameOnset::X11FrameOnset(QWidget &window)
    : FrameOnset(window), Connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection())
{
    const xcb_query_extension_reply_t *present = xcb_get_extension_data(Connection, &xcb_present_id);
    HasPresent = present && present->present;
}

X11FrameOnset::~X11FrameOnset()
{
    if (Answers)
        xcb_unregister_for_special_event(Connection, Answers);
}

void X11FrameOnset::listen()
{
    if (Answers)
        return;
    Window = static_cast<xcb_window_t>(window().winId());
    const std::uint32_t context = xcb_generate_id(Connection);
    xcb_present_select_input(Connection, context, Window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    // Kept from Qt's event queue, whose thread would otherwise wake the program for each of them.
    Answers = xcb_register_for_special_xge(Connection, &xcb_present_id, context, nullptr);
}

void X11FrameOnset::setWatching(bool watching)
{
    if (!HasPresent || watching == Watching)
        return;
    Watching = watching;
    if (!Watching)
        return;
    listen();
    Chain = {};
    MarkUst = 0;
    askCount();
    xcb_flush(Connection);
}

void X11FrameOnset::askCount()
{
    // Answered at once with the current count, from which the blanks to ask for follow.
    xcb_present_notify_msc(Connection, Window, StartSerial, 0, 0, 0);
    AskedUpTo = 0;
}

void X11FrameOnset::flush()
{
    // Qt has flushed the connection with the pixels, unless it painted nothing.
    xcb_flush(Connection);
    MarkQueued = false;
}

void X11FrameOnset::watchFrame()
{
    if (!HasPresent)
        FrameOnset::watchFrame();
}

void X11FrameOnset::beforePaint(bool change)
{
    collect();
    askAhead();
    if (!change || !HasPresent)
        return;
    // The mark waits in the connection's buffer for the change's pixels, and Qt's flush takes both out in one
    // write: the server handles them back to back, so no blank comes between. Sent after Qt's flush instead, it
    // would reach the server after a blank wherever the program was held up in between.
    setWatching(true);
    MarkUst = 0;
    xcb_present_notify_msc(Connection, Window, MarkSerial, 0, 0, 0);
    MarkQueued = true;
}

void X11FrameOnset::collect()
{
    if (!Answers)
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_special_event(Connection, Answers)) {
        const auto *notify = reinterpret_cast<const xcb_present_complete_notify_event_t *>(event);
        if (notify->event_type == XCB_PRESENT_COMPLETE_NOTIFY && notify->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC)
            take(*notify);
        std::free(event);
    }
}

void X11FrameOnset::take(const xcb_present_complete_notify_event_t &notify)
{
    if (notify.serial == MarkSerial) {
        MarkUst = notify.ust;
        return;
    }
    if (notify.serial == StartSerial) {
        // Comes at once, at no blank.
        LastMsc = notify.msc;
        AskedUpTo = notify.msc + 1; // the next count may be a frame off; the one after it is not
        return;
    }
    const std::uint64_t skipped = Chain.add(notify.msc, notify.ust);
    LastMsc = Chain.lastMsc();
    if (!MarkUst || !awaiting())
        return;
    std::uint64_t onset = Chain.lastTime();
    if (onset <= MarkUst)
        return; // by the chain's time the blank came before the change; the next one shows it
    // Where blanks went unreported, an earlier one may already have shown the change.
    for (std::uint64_t i = 0; i < skipped && onset - Chain.period() > MarkUst; ++i)
        onset -= Chain.period();
    MarkUst = 0;
    frameShown(quobel::Clock::time_point(std::chrono::microseconds(onset)));
}

void X11FrameOnset::askAhead()
{
    if (!Watching || AskedUpTo == 0)
        return; // no round, or the count is not known yet
    std::uint64_t upTo = LastMsc + Ahead;
    if (!Chain.empty() && Chain.lastMsc() == LastMsc) {
        // The program may have been kept from running past the blanks asked for. One asked for when it is due is
        // answered at once, at no blank, so asking goes on from the one after the next still to come.
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(quobel::Clock::now().time_since_epoch());
        const std::uint64_t since = std::uint64_t(now.count()) - Chain.lastTime();
        // Carried further than the chain it was taken from (a window hidden for a while), the period may miss the
        // next blank by a frame or more: the server's count is asked for again.
        if (since > std::max(Chain.span(), Ahead * Chain.period())) {
            askCount();
            return;
        }
        const std::uint64_t next = Chain.lastMsc() + since / Chain.period() + 1;
        AskedUpTo = std::max(AskedUpTo, next);
        upTo = next + Ahead;
    }
    bool asked = false;
    for (; AskedUpTo < upTo; asked = true)
        xcb_present_notify_msc(Connection, Window, BlankSerial, ++AskedUpTo, 0, 0);
    if (asked && !MarkQueued)
        xcb_flush(Connection);
}
