#include "X11FrameOnset.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/present.h>

namespace {
// Serials that tell the two kinds of request apart in the server's answers.
constexpr std::uint32_t StartSerial = 1;
constexpr std::uint32_t BlankSerial = 2;
constexpr std::uint32_t MarkSerial = 3;

std::uint64_t nowMicros()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(quobel::Clock::now().time_since_epoch()).count());
}
} // namespace

X11FrameOnset::X11FrameOnset(QWidget &window)
    : FrameOnset(window), Connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection())
{
    if (const xcb_query_extension_reply_t *present = xcb_get_extension_data(Connection, &xcb_present_id);
        present && present->present)
        PresentOpcode = present->major_opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11FrameOnset::~X11FrameOnset()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11FrameOnset::setWatching(bool watching)
{
    Watching = watching && PresentOpcode;
    if (!Watching) {
        LastUst = 0;
        return;
    }
    if (BlankAsked)
        return;
    if (Window == XCB_NONE) {
        Window = static_cast<xcb_window_t>(window().winId());
        xcb_present_select_input(Connection, xcb_generate_id(Connection), Window,
                                 XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    }
    // Answered at once with the current count, from which the chain starts.
    xcb_present_notify_msc(Connection, Window, StartSerial, 0, 0, 0);
    BlankAsked = true;
    xcb_flush(Connection);
}

void X11FrameOnset::flush()
{
    // Qt may leave the painted pixels in the connection's buffer until the event loop comes round.
    xcb_flush(Connection);
}

void X11FrameOnset::watchFrame()
{
    if (!PresentOpcode) {
        FrameOnset::watchFrame();
        return;
    }
    setWatching(true);
    MarkUst = 0;
    xcb_present_notify_msc(Connection, Window, MarkSerial, 0, 0, 0);
    xcb_flush(Connection);
}

bool X11FrameOnset::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
    if (!PresentOpcode || generic->extension != PresentOpcode || generic->event_type != XCB_PRESENT_COMPLETE_NOTIFY)
        return false;
    const auto *notify = static_cast<const xcb_present_complete_notify_event_t *>(message);
    if (notify->window != Window || notify->kind != XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC)
        return false;

    if (notify->serial == MarkSerial) {
        MarkUst = notify->ust;
        return true;
    }
    BlankAsked = false;
    // The first answer of a chain comes at once, at no blank.
    const bool blank = notify->serial == BlankSerial;
    const std::uint64_t skipped = blank && LastUst ? notify->msc - LastMsc - 1 : 0;
    if (blank && LastUst && skipped == 0 && notify->ust > LastUst)
        Period = notify->ust - LastUst;
    if (blank && MarkUst && awaiting()) {
        // Where the chain skipped blanks, an earlier one may already have shown the change.
        std::uint64_t onset = notify->ust;
        for (std::uint64_t i = 0; i < skipped && onset - Period > MarkUst; ++i)
            onset -= Period;
        frameShown(quobel::Clock::time_point(std::chrono::microseconds(onset)));
    }
    LastMsc = notify->msc;
    LastUst = blank ? notify->ust : 0;
    if (!Watching)
        return true;
    // Ask for a blank well ahead of the server's count, which may step on half a frame early; a blank asked
    // for too late would be answered at once, at no blank at all.
    const std::uint64_t late = nowMicros() > notify->ust ? nowMicros() - notify->ust : 0;
    xcb_present_notify_msc(Connection, Window, BlankSerial, notify->msc + 1 + (late + Period * 5 / 8) / Period, 0, 0);
    BlankAsked = true;
    xcb_flush(Connection);
    return true;
}
