/*
 * Opens a remote desktop session on mutter over the session bus, takes the socket it hands back
 * into a libei sender context, and sends pointer motion, the left button and keys through that.
 * The constructor blocks until a keyboard and an absolute pointer are ready, so the senders can
 * use both devices unchecked. Each sender first handles the events already waiting, then sends one
 * change and closes it with a frame. A refusal, a timeout or a disconnect ends the whole driver
 * through fail.
 */
#include "EisHand.h"

#include "Driver.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <libei.h>
#include <linux/input-event-codes.h>
#include <poll.h>

using namespace std::chrono_literals;

namespace {

constexpr const char *RemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
constexpr const char *Session = "org.gnome.Mutter.RemoteDesktop.Session";
// The viewer shows the monitor at its own size, below its header bar.
constexpr Point MonitorOnScreen{5, 51};

// Never returns null, since a failed call ends the driver. The caller owns the reply and must
// unref it; a null answer accepts a reply of whatever type.
GVariant *call(GDBusConnection *bus, const char *path, const char *interface, const char *method, GVariant *arguments,
               const char *answer, GUnixFDList **fds = nullptr)
{
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, RemoteDesktop, path, interface, method, arguments, answer ? G_VARIANT_TYPE(answer) : nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, fds, nullptr, &error);
    if (!reply)
        fail(std::string("mutter's remote desktop refused ") + method + ": " + error->message);
    return reply;
}

} // namespace

EisHand::EisHand() : Bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)), Context(ei_new_sender(nullptr))
{
    if (!Bus)
        fail("no session bus for mutter's remote desktop");
    GVariant *created = call(Bus, "/org/gnome/Mutter/RemoteDesktop", RemoteDesktop, "CreateSession", nullptr, "(o)");
    const char *path = nullptr;
    // The path is borrowed from the reply, so the reply is released only after the last call that
    // uses the path.
    g_variant_get(created, "(&o)", &path);
    g_variant_unref(call(Bus, path, Session, "Start", nullptr, nullptr));
    GUnixFDList *fds = nullptr;
    GVariant *connected = call(Bus, path, Session, "ConnectToEIS", g_variant_new("(a{sv})", nullptr), "(h)", &fds);
    gint32 handle = 0;
    g_variant_get(connected, "(h)", &handle);
    // The handle in the reply is an index into the descriptor list, not a descriptor. The list
    // gives out a duplicate, which outlives it.
    const int socket = g_unix_fd_list_get(fds, handle, nullptr);
    g_variant_unref(connected);
    g_object_unref(fds);
    g_variant_unref(created);

    ei_configure_name(Context, "xdriver");
    if (socket < 0 || ei_setup_backend_fd(Context, socket) != 0)
        fail("cannot connect to mutter's libei");
    waitFor("mutter's keyboard and pointer through libei", 5s, [this] {
        dispatch(10);
        return Keyboard && Pointer && Emulating >= 2;
    });
}

EisHand::~EisHand()
{
    if (Keyboard)
        ei_device_unref(Keyboard);
    if (Pointer)
        ei_device_unref(Pointer);
    ei_unref(Context);
    g_object_unref(Bus);
}

void EisHand::dispatch(int timeoutMs)
{
    // With a timeout of 0 this only picks up what has already arrived; the constructor waits up to
    // 10 ms a turn instead.
    pollfd fd{ei_get_fd(Context), POLLIN, 0};
    poll(&fd, 1, timeoutMs);
    ei_dispatch(Context);
    while (ei_event *event = ei_get_event(Context)) {
        ei_device *const device = ei_event_get_device(event);
        switch (ei_event_get_type(event)) {
        case EI_EVENT_SEAT_ADDED:
            // The server offers devices only for capabilities bound on its seat, so without this
            // no device would be added.
            ei_seat_bind_capabilities(ei_event_get_seat(event), EI_DEVICE_CAP_POINTER_ABSOLUTE, EI_DEVICE_CAP_KEYBOARD,
                                      EI_DEVICE_CAP_BUTTON, nullptr);
            break;
        case EI_EVENT_DEVICE_ADDED:
            // The absolute pointer covers the monitor, and presses where it points.
            if (!Keyboard && ei_device_has_capability(device, EI_DEVICE_CAP_KEYBOARD))
                Keyboard = ei_device_ref(device);
            if (!Pointer && ei_device_has_capability(device, EI_DEVICE_CAP_POINTER_ABSOLUTE) &&
                ei_device_has_capability(device, EI_DEVICE_CAP_BUTTON))
                Pointer = ei_device_ref(device);
            break;
        case EI_EVENT_DEVICE_RESUMED:
            // Events sent on a device count only between its start of emulation and its next
            // pause, so each resume starts it again, under a higher sequence number.
            ei_device_start_emulating(device, ++Sequence);
            Emulating += device == Keyboard || device == Pointer;
            break;
        case EI_EVENT_DISCONNECT:
            fail("mutter closed its libei connection");
        default:
            break;
        }
        // The event holds the device and seat used above, so it goes last; a device kept for later
        // has its own reference.
        ei_event_unref(event);
    }
}

void EisHand::pointAt(Point onScreen)
{
    dispatch(0);
    // The point (105, 151) on the X display is (100, 100) on the monitor.
    ei_device_pointer_motion_absolute(Pointer, onScreen.x - MonitorOnScreen.x, onScreen.y - MonitorOnScreen.y);
    ei_device_frame(Pointer, ei_now(Context));
}

void EisHand::button(bool down)
{
    dispatch(0);
    ei_device_button_button(Pointer, BTN_LEFT, down);
    ei_device_frame(Pointer, ei_now(Context));
}

void EisHand::key(unsigned keycode, bool down)
{
    dispatch(0);
    // X keycode 65, the space bar, goes out as 57, KEY_SPACE.
    ei_device_keyboard_key(Keyboard, keycode - 8, down);
    ei_device_frame(Keyboard, ei_now(Context));
}
