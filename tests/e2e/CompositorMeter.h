#pragma once

#include "Meter.h"

// The meter as a client of a compositor nested on this X display, as the tests run weston, mutter, KWin and sway.

// The meter's window inside the compositor's output, which is one X window, found by the red lamp lit at start: a
// 25 px pure red circle, the only one on the screen. QUOBEL_PID names the program. Counted, also where the tests'
// frame client shows the number of the frame on the screen, beside its cyan mark. Both are drawn larger at an
// output's scale.
Meter findMeterInOutput(bool counted, double scale);

// Whether a mapped window of that title is on XWayland, where a window manager's frame holds it.
bool xwaylandWindow(Display *xwayland, Window parent, const char *title);

// Copies the box's text with Ctrl+C and reads it from the clipboard, closes the box with Enter, and returns the
// reported milliseconds: from the clipboard of the compositor's XWayland, which its window manager keeps in step
// with the Wayland one, or from the Wayland clipboard itself, through the compositor's data control (wl-paste).
long readAndCloseXWaylandBox(Display *xwayland);
long readAndCloseWaylandBox();
