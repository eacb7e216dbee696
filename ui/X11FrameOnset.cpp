#include "X11FrameOnset.h"

#include <QCoreApplication>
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

// Blanks a manager is given to show a frame it reported without the change: mutter 48 shows it with the next.
constexpr int StaleBlanks = 3;

quobel::Clock::time_point steady(std::uint64_t microseconds)
{
    return quobel::Clock::time_point(std::chrono::microseconds(microseconds));
}

std::uint64_t microseconds(quobel::Clock::time_point time)
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}

} // namespace

X11FrameOnset::X11FrameOnset(QWidget &window)
    : FrameOnset(window), Connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection()),
      Screen(window, Connection)
{
    const xcb_query_extension_reply_t *present = xcb_get_extension_data(Connection, &xcb_present_id);
    HasPresent = present && present->present;
    if (!HasPresent)
        return;
    PresentOpcode = present->major_opcode;
    // The answers come in Qt's queue of events, in order with the server's other events: a frame's drawing on the
    // screen is placed among the blanks.
    QCoreApplication::instance()->installNativeEventFilter(this);
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(Connection, &xcb_damage_id);
    if (damage && damage->present) {
        std::free(xcb_damage_query_version_reply(Connection, xcb_damage_query_version(Connection, 1, 1), nullptr));
        DamageEvent = damage->first_event;
    }
    Sync = X11FrameSync::offered(
        window, Connection, [this] { FrameDrawing = LastDrawing; },
        [this](std::uint64_t drawn, std::uint64_t presented) {
            if (presented)
                return frameShown(steady(presented));
            // Looked at at once, before the manager draws again: now and then the frame reported does not carry the
            // change. mutter 48 shows it with a frame after: the screen is looked at as the manager draws on it,
            // and the change timed from the drawing that shows it. mutter 43 on a busy machine keeps the old pixels
            // until the window is painted again: the change goes out again, and is timed from the frame that
            // carries it. Only a few times: a screen that goes on disagreeing has more to it than a missed frame.
            if (Resends < 2 && Screen.look() == X11ScreenCheck::Stale) {
                if (!Damage)
                    return resend();
                StaleFor = 0;
                return;
            }
            DrawnUst = drawn;
            watchScreen(false);
            settle();
        });
}

X11FrameOnset::~X11FrameOnset()
{
    if (HasPresent)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11FrameOnset::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !Context)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        const auto *notify = static_cast<const xcb_present_complete_notify_event_t *>(message);
        if (notify->extension != PresentOpcode || notify->event_type != XCB_PRESENT_COMPLETE_NOTIFY ||
            notify->event != Context)
            return false;
        if (notify->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC)
            take(*notify);
        return true;
    }
    if (Damage && type == DamageEvent + XCB_DAMAGE_NOTIFY) {
        const auto *drawn = static_cast<const xcb_damage_notify_event_t *>(message);
        if (drawn->damage != Damage)
            return false;
        if (!awaiting()) {
            watchScreen(false);
        } else if (LastBlank) {
            LastDrawing = Drawing{*LastBlank, X11FrameSync::widened(std::uint64_t(drawn->timestamp) * 1000)};
            if (StaleFor && Screen.look() != X11ScreenCheck::Stale) {
                StaleFor.reset();
                FrameDrawing = LastDrawing;
                DrawnUst = microseconds(quobel::Clock::now());
                watchScreen(false);
                settle();
            }
        }
        return true;
    }
    return false;
}

void X11FrameOnset::resend()
{
    ++Resends;
    sendAgain();
}

void X11FrameOnset::listen()
{
    if (Context)
        return;
    Window = static_cast<xcb_window_t>(window().winId());
    Context = xcb_generate_id(Connection);
    xcb_present_select_input(Connection, Context, Window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
}

// Every drawing on the screen is told of, so only while a manager's frame is awaited.
void X11FrameOnset::watchScreen(bool watch)
{
    if (!DamageEvent || watch == (Damage != XCB_NONE))
        return;
    if (watch) {
        Damage = xcb_generate_id(Connection);
        xcb_damage_create(Connection, Damage, xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    } else {
        xcb_damage_destroy(Connection, Damage);
        Damage = XCB_NONE;
        xcb_flush(Connection);
    }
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
    if (const auto blank = drawnBlank())
        return steady(*blank);
    if (const auto blank = MarkUst ? Chain.firstAfter(MarkUst, MarkMsc) : std::nullopt)
        return steady(*blank);
    return FrameOnset::estimate();
}

// The first blank after the manager's frame reached the screen, once it has said it drew it.
std::optional<std::uint64_t> X11FrameOnset::drawnBlank() const
{
    if (!DrawnUst)
        return std::nullopt;
    if (FrameDrawing)
        return Chain.firstShowing(FrameDrawing->after.msc, FrameDrawing->after.ust, FrameDrawing->notBefore, DrawnUst);
    return Chain.firstAfter(DrawnUst);
}

void X11FrameOnset::changing()
{
    Resends = 0;
    if (Sync && Sync->attached())
        Screen.before(change());
}

void X11FrameOnset::beforePaint(bool change)
{
    if (!change || !HasPresent)
        return;
    MarkUst = 0;
    DrawnUst = 0;
    StaleFor.reset();
    LastBlank.reset();
    LastDrawing.reset();
    FrameDrawing.reset();
    Composited = Sync && Sync->attached() && Sync->compositing();
    listen();
    if (Sync && Sync->attached())
        Sync->begin();
    watchScreen(Composited);
    // The mark and the blanks wait in the connection's buffer for the change's pixels, and Qt's flush takes them all
    // out in one write: the server handles them back to back, so no blank comes between. Sent after Qt's flush
    // instead, the mark would reach the server after a blank wherever the program was held up in between.
    Mark = std::max(Mark + 1, FirstMarkSerial);
    xcb_present_notify_msc(Connection, Window, Mark, 0, 0, 0);
    askBlanks();
}

void X11FrameOnset::take(const xcb_present_complete_notify_event_t &notify)
{
    // What was asked for a change sent before this one, its window perhaps hidden, is not this change's.
    if (notify.serial >= FirstMarkSerial) {
        if (notify.serial == Mark) {
            MarkUst = notify.ust;
            MarkMsc = notify.msc;
            LastBlank = Blank{notify.msc, notify.ust};
        }
        return;
    }
    --BlanksAsked;
    Chain.add(notify.msc, notify.ust);
    if (LastBlank)
        LastBlank = Blank{notify.msc, notify.ust};
    if (StaleFor && ++*StaleFor > StaleBlanks) {
        StaleFor.reset();
        resend();
    }
    settle();
    // A manager slow to draw the change, or a run of blanks broken, needs more of them.
    if (awaiting() && BlanksAsked == 0) {
        askBlanks();
        xcb_flush(Connection);
    }
}

// The change's onset, once a run of blanks has come past the frame the manager drew or, without one, the server's
// mark.
void X11FrameOnset::settle()
{
    if (!awaiting() || !Chain.placed())
        return;
    const auto blank = DrawnUst                 ? drawnBlank()
                       : MarkUst && !Composited ? Chain.firstAfter(MarkUst, MarkMsc)
                                                : std::nullopt;
    if (blank)
        frameShown(steady(*blank));
}
