#pragma once

#include "XScreen.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

// The hand of a person's own mouse and keyboard: devices the kernel makes through uinput, whose events reach the X
// server as a real mouse's and keyboard's do, through libinput. The mouse points as a tablet does, at a place on the
// screen: the X server keeps each device's own place, and puts the pointer there when that device is used next.
class KernelHand
{
public:
    // Waits until the X display has taken both devices on.
    KernelHand();
    ~KernelHand();
    KernelHand(const KernelHand &) = delete;
    KernelHand &operator=(const KernelHand &) = delete;

    void pointAt(Point p);
    void button(bool down);
    // A key by its X keycode, on a display whose keycodes are the kernel's plus 8.
    void key(unsigned keycode, bool down);
    // The X server's time stamp of the first press of the left button or of a key since forget(), in its milliseconds
    // of the monotonic clock, once it has taken the press from the kernel: within a second, or none.
    void forget();
    std::optional<std::uint32_t> stamp();

private:
    static int device(const char *name, bool mouse);
    static void write(int fd, unsigned short type, unsigned short code, int value);

    int Mouse;
    int Keyboard;
    std::optional<Point> Pointed;
    // A connection of its own, which hears every device's raw presses.
    Display *Listener;
    int Opcode = 0;
};
