#include "X11FrameOnset.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/present.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace {
// Serials that tell the kinds of request apart in the server's answers; each change's mark has one of its own.
constexpr std::uint32_t StartSerial = 1;
constexpr std::uint32_t BlankSerial = 2;
constexpr std::uint32_t FirstMarkSerial = 3;
// Blanks asked for ahead of the last one reported: enough to outlast the gap between two paints, even where
// the program is kept from running for a while.
constexpr std::uint64_t Ahead = 8;
} // namespace

namespace {

quobel::Clock::time_point steady(std::uint64_t microseconds)
{
    return quobel::Clock::time_point(std::chrono::microseconds(microseconds));
}

} // namespace

X11FrameOnset::X11FrameOnset(QWidget &window)
    : FrameOnset(window), Connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()),
      Screen(window, Connection)
{
    const xcb_query_extension_reply_t *present = xcb_get_extension_data(Connection, &xcb_present_id);
    HasPresent = present && present->present;
    if (HasPresent)
        Sync = X11FrameSync::offered(window, Connection, [this](std::uint64_t drawn, std::uint64_t presented) {
            if (presented)
                return frameShown(steady(presented));
            DrawnUst = drawn;
            settle(std::numeric_limits<std::uint64_t>::max());
        });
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
    if (Sync)
        Sync->timeFrame();
}

void X11FrameOnset::watchFrame()
{
    if (!HasPresent)
        FrameOnset::watchFrame();
}

bool X11FrameOnset::drawingPending() const
{
    // A manager that went away while the change was under way will never draw it.
    return Composited && Sync->compositing();
}

quobel::Clock::time_point X11FrameOnset::estimate() const
{
    for (const std::uint64_t moment : {DrawnUst, MarkUst})
        if (const auto blank = moment ? blankAfter(moment, std::numeric_limits<std::uint64_t>::max()) : std::nullopt)
            return steady(*blank);
    return FrameOnset::estimate();
}

void X11FrameOnset::changing()
{
    Resends = 0;
    if (Sync && Sync->attached())
        Screen.before(change());
}

void X11FrameOnset::beforePaint(bool change)
{
    // A change sent before this one may have gone unseen, its window hidden: what is still to be read of it is not
    // this change's.
    if (change) {
        MarkUst = 0;
        DrawnUst = 0;
        Composited = Sync && Sync->attached() && Sync->compositing();
    }
    collect();
    askAhead();
    if (!change || !HasPresent)
        return;
    // The mark waits in the connection's buffer for the change's pixels, and Qt's flush takes both out in one
    // write: the server handles them back to back, so no blank comes between. Sent after Qt's flush instead, it
    // would reach the server after a blank wherever the program was held up in between.
    setWatching(true);
    if (Sync && Sync->attached())
        Sync->begin();
    Mark = std::max(Mark + 1, FirstMarkSerial);
    xcb_present_notify_msc(Connection, Window, Mark, 0, 0, 0);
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
    if (notify.serial >= FirstMarkSerial) {
        if (notify.serial == Mark)
            MarkUst = notify.ust;
        return;
    }
    if (notify.serial == StartSerial) {
        // Comes at once, at no blank.
        LastMsc = notify.msc;
        AskedUpTo = notify.msc + 1; // the next count may be a frame off; the one after it is not
        return;
    }
    // Where blanks went unreported, an earlier one may already have shown the change.
    settle(Chain.add(notify.msc, notify.ust));
    LastMsc = Chain.lastMsc();
}

// The change's onset, once the chain has come past the frame the manager drew or, without one, the server's mark:
// one of the last `back` blanks before the newest may be it, where they went unreported or the moment became known
// only after them.
void X11FrameOnset::settle(std::uint64_t back)
{
    const std::uint64_t moment = DrawnUst ? DrawnUst : Composited ? 0 : MarkUst;
    const auto blank = moment && awaiting() ? blankAfter(moment, back) : std::nullopt;
    if (!blank)
        return;
    // The screen may still show the picture before the change; sent again, it is timed from the frame that carries
    // it. Only a few times: a screen that goes on disagreeing has more to it than a missed frame.
    if (DrawnUst && Resends < 2 && Screen.look() == X11ScreenCheck::Stale) {
        ++Resends;
        DrawnUst = 0;
        return sendAgain();
    }
    frameShown(steady(*blank));
}

std::optional<std::uint64_t> X11FrameOnset::blankAfter(std::uint64_t moment, std::uint64_t back) const
{
    if (Chain.empty() || Chain.lastTime() <= moment)
        return std::nullopt; // by the chain's time no blank has come since; the next one shows it
    std::uint64_t blank = Chain.lastTime();
    for (std::uint64_t i = 0; i < back && blank - Chain.period() > moment; ++i)
        blank -= Chain.period();
    return blank;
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
