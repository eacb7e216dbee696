#include "X11FrameSync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <xcb/sync.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t *connection, const std::string &name)
{
    const Owned<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, false, std::uint16_t(name.size()), name.c_str()),
                              nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

std::vector<std::uint32_t> cardinals(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property,
                                     xcb_atom_t type)
{
    const Owned<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, false, window, property, type, 0, 1024),
                               nullptr),
        &std::free);
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const std::uint32_t *>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

xcb_screen_t *firstScreen(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

std::uint64_t joined(std::uint32_t low, std::uint32_t high)
{
    return std::uint64_t(high) << 32 | low;
}

} // namespace

// The manager stamps a frame with the X server's time widened to microseconds: milliseconds cut to 32 bits, then
// the microseconds within the millisecond.
std::uint64_t X11FrameSync::widened(std::uint64_t stamp)
{
    const auto now = std::uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    const std::uint64_t nowMs = now / 1000;
    const std::uint64_t ms = nowMs - std::uint32_t(nowMs - stamp / 1000);
    return ms * 1000 + stamp % 1000;
}

X11FrameSync *X11FrameSync::offered(QWidget &window, xcb_connection_t *connection, Drawn drawn, Reported reported)
{
    const xcb_query_extension_reply_t *sync = xcb_get_extension_data(connection, &xcb_sync_id);
    if (!sync || !sync->present)
        return nullptr;
    const xcb_window_t root = firstScreen(connection)->root;
    const Atoms names{atom(connection, "_NET_WM_SYNC_REQUEST_COUNTER"), atom(connection, "WM_PROTOCOLS"),
                      atom(connection, "_NET_WM_SYNC_REQUEST"),         atom(connection, "_NET_WM_FRAME_DRAWN"),
                      atom(connection, "_NET_WM_FRAME_TIMINGS"),        atom(connection, "_NET_WM_CM_S0")};
    const auto supported = cardinals(connection, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    if (std::find(supported.begin(), supported.end(), names.frameDrawn) == supported.end())
        return nullptr;
    return new X11FrameSync(window, connection, names, std::move(drawn), std::move(reported));
}

X11FrameSync::X11FrameSync(QWidget &window, xcb_connection_t *connection, const Atoms &names, Drawn drawn,
                           Reported reported)
    : QObject(&window), Window(window), Connection(connection), Names(names), Draw(std::move(drawn)),
      Report(std::move(reported))
{
    // The counter must be in place before the window is mapped; Qt names its own when it creates the window.
    window.installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
    if (window.internalWinId())
        attach();
}

X11FrameSync::~X11FrameSync()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    if (Counter)
        xcb_sync_destroy_counter(Connection, Counter);
}

bool X11FrameSync::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::WinIdChange && Window.internalWinId())
        attach();
    // The window is painted and its first picture flushed in one go, from this event on: once that is done, the
    // frame is complete.
    if (event->type() == QEvent::Paint && Attached && Value == 1)
        QMetaObject::invokeMethod(this, &X11FrameSync::end, Qt::QueuedConnection);
    return false;
}

void X11FrameSync::attach()
{
    const auto window = static_cast<xcb_window_t>(Window.internalWinId());
    // Qt answers the manager's requests to resize on a basic counter, named first; the extended one follows it.
    const auto named = cardinals(Connection, window, Names.counters, XCB_ATOM_CARDINAL);
    if (named.size() != 1)
        return;
    if (!Counter) {
        // Odd until the first picture is complete: a window the manager shows before then may stay blank.
        Counter = xcb_generate_id(Connection);
        Value = 1;
        xcb_sync_create_counter(Connection, Counter, {0, std::uint32_t(Value)});
    }
    const std::uint32_t counters[] = {named[0], Counter};
    xcb_change_property(Connection, XCB_PROP_MODE_REPLACE, window, Names.counters, XCB_ATOM_CARDINAL, 32, 2, counters);
    xcb_flush(Connection);
    Attached = window;
}

bool X11FrameSync::compositing() const
{
    const Owned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(Connection, xcb_get_selection_owner(Connection, Names.compositor), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

void X11FrameSync::set(std::uint64_t value)
{
    Value = value;
    xcb_sync_set_counter(Connection, Counter, {std::int32_t(value >> 32), std::uint32_t(value)});
}

void X11FrameSync::begin()
{
    if (Value % 2 == 0)
        set(Value + 1);
}

void X11FrameSync::end()
{
    if (Value % 2 == 0)
        return;
    set(Value + 1);
    xcb_flush(Connection);
}

void X11FrameSync::timeFrame()
{
    if (!Attached)
        return;
    end();
    Awaited = Value;
    DrawnAt = 0;
}

bool X11FrameSync::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || !Attached)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = static_cast<const xcb_client_message_event_t *>(message);
    if (client->window != Attached || client->format != 32)
        return false;
    const std::uint32_t *l = client->data.data32;
    if (client->type == Names.protocols && l[0] == Names.syncRequest && l[4]) {
        // The manager holds the window's pictures back until the extended counter reaches this value, even. Qt
        // answers on the basic counter only; a window of fixed size has nothing to redraw first.
        if (const std::uint64_t wanted = joined(l[2], l[3]); wanted > Value) {
            set(wanted + wanted % 2);
            xcb_flush(Connection);
        }
        return false;
    }
    if (client->type == Names.frameDrawn) {
        if (Awaited && joined(l[0], l[1]) >= Awaited) {
            DrawnAt = widened(joined(l[2], l[3]));
            Draw();
        }
        return true;
    }
    if (client->type == Names.frameTimings) {
        if (Awaited && DrawnAt && joined(l[0], l[1]) >= Awaited) {
            Awaited = 0;
            // An offset of 0 means the manager does not know when its frame was presented.
            const auto offset = std::int32_t(l[2]);
            Report(DrawnAt, offset ? DrawnAt + std::uint64_t(std::int64_t(offset)) : 0);
        }
        return true;
    }
    return false;
}
