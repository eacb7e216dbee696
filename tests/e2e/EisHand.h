#pragma once

#include "XScreen.h"

#include <cstdint>
#include <memory>

struct ei;
struct ei_device;
typedef struct _GDBusConnection GDBusConnection;

// The hand where the X display only shows the desktop: mutter 50's development kit shows its virtual monitor in a
// viewer window on the X display, and input sent there reaches mutter through the viewer 5 to 44 ms late. So the
// pointer and keys go to mutter directly, through a remote desktop session's libei connection.
class EisHand
{
public:
    // The session of WAYLAND_DISPLAY's mutter on the session bus. It must be made before the driver has a window
    // of its own on that mutter, which mutter 50 does not survive.
    EisHand();
    ~EisHand();
    EisHand(const EisHand &) = delete;
    EisHand &operator=(const EisHand &) = delete;

    // Where the X display shows the monitor's picture, a point on the X display is a point on the monitor.
    void pointAt(Point onScreen);
    void button(bool down);
    // A key by its X keycode, on a display whose keycodes are the kernel's plus 8.
    void key(unsigned keycode, bool down);

private:
    void dispatch(int timeoutMs);

    GDBusConnection *Bus;
    ei *Context;
    ei_device *Keyboard = nullptr;
    ei_device *Pointer = nullptr;
    int Emulating = 0; // devices mutter lets the driver send on
    std::uint32_t Sequence = 0;
};
