#pragma once

#include "Driver.h"

#include <X11/Xlib.h>

// The timing campaign: plays rounds, mouse and Space in turn, and judges each reported time against the light, the
// frame that first showed the red lamp. A round in which the measuring itself was disturbed is set aside and played
// again, at most twice ROUNDS times; past that the test cannot judge, and says so with the status that tells CTest
// it skipped. On X11 the frames are the X server's vertical blanks; under weston they are the compositor's presented
// frames, reported by its own client, and the result is read from XWayland's clipboard.
struct Rig
{
    Clock::duration lag;     // how long after the lamp landed in the framebuffer its frame may come
    Clock::duration spread;  // how far the program's report of a frame may lie from the frame's time
    const char *frameClient; // the Wayland client that reports weston's frames, or none on X11
    Display *xwayland;
    bool judge; // false where the figures are only reported
};

// Each stop is held 100 ms while the program is held up for 50 ms around it; load keeps both cores busy meanwhile,
// and stalls hold the program up again and again while the red lamp is due.
int timing(int rounds, bool load, bool stalls, const Rig &rig);
