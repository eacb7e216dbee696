#include "X11FrameOnset.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/present.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

// Serials that tell the kinds of request apart in the server's answers; each change's mark has one of its own.
constexpr std::uint32_t BlankSerial = 1;
constexpr std::uint32_t FirstMarkSerial = 2;
// Blanks asked for at a time: enough for a run that places them by their neighbours, past the mark.
constexpr std::uint32_t Blanks = 6;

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
            // Looked at at once, before the manager draws again: now and then the frame reported does not carry the
            // change (mutter 43 on a busy machine keeps the old pixels until the window is painted again, mutter 48
            // shows the change a frame later). It goes out again, and is timed from the frame that carries it. Only
            // a few times: a screen that goes on disagreeing has more to it than a missed frame.
            if (Resends < 2 && Screen.look() == X11ScreenCheck::Stale) {
                ++Resends;
                return sendAgain();
            }
            DrawnUst = drawn;
            settle();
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

// The next blanks, whatever their counts: with a divisor, each request is for the next count that leaves its
// remainder. Asked for by count, a blank the server already counts as due would be answered at once, at no blank; a
// simulated display (Xvfb) counts the next blank from half a frame before it.
void X11FrameOnset::askBlanks()
{
    for (std::uint32_t remainder = 0; remainder < Blanks; ++remainder)
        xcb_present_notify_msc(Connection, Window, BlankSerial, 0, Blanks, remainder);
    BlanksAsked += int(Blanks);
}

void X11FrameOnset::flush()
{
    // Qt has flushed the connection with the pixels, unless it painted nothing.
    xcb_flush(Connection);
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
    if (const auto blank = DrawnUst ? Chain.firstAfter(DrawnUst) : std::nullopt)
        return steady(*blank);
    if (const auto blank = MarkUst ? Chain.firstAfter(MarkUst, MarkMsc) : std::nullopt)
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
    if (!change || !HasPresent)
        return;
    listen();
    if (Sync && Sync->attached())
        Sync->begin();
    // The mark and the blanks wait in the connection's buffer for the change's pixels, and Qt's flush takes them all
    // out in one write: the server handles them back to back, so no blank comes between. Sent after Qt's flush
    // instead, the mark would reach the server after a blank wherever the program was held up in between.
    Mark = std::max(Mark + 1, FirstMarkSerial);
    xcb_present_notify_msc(Connection, Window, Mark, 0, 0, 0);
    askBlanks();
}

void X11FrameOnset::collect()
{
    // Each look reads the connection: between changes, with nothing asked, there is nothing to look for.
    if (!Answers || (BlanksAsked == 0 && !awaiting()))
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_special_event(Connection, Answers)) {
        const auto *notify = reinterpret_cast<const xcb_present_complete_notify_event_t *>(event);
        if (notify->event_type == XCB_PRESENT_COMPLETE_NOTIFY && notify->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC)
            take(*notify);
        std::free(event);
    }
    // A manager slow to draw the change, or a run of blanks broken, needs more of them.
    if (awaiting() && BlanksAsked == 0) {
        askBlanks();
        xcb_flush(Connection);
    }
}

void X11FrameOnset::take(const xcb_present_complete_notify_event_t &notify)
{
    if (notify.serial >= FirstMarkSerial) {
        if (notify.serial == Mark) {
            MarkUst = notify.ust;
            MarkMsc = notify.msc;
        }
        return;
    }
    --BlanksAsked;
    Chain.add(notify.msc, notify.ust);
    settle();
}

// The change's onset, once a run of blanks has come past the frame the manager drew or, without one, the server's
// mark.
void X11FrameOnset::settle()
{
    if (!awaiting() || !Chain.placed())
        return;
    const auto blank = DrawnUst                 ? Chain.firstAfter(DrawnUst)
                       : MarkUst && !Composited ? Chain.firstAfter(MarkUst, MarkMsc)
                                                : std::nullopt;
    if (blank)
        frameShown(steady(*blank));
}
