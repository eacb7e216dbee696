#pragma once

#include "Meter.h"

// The meter as a client of a compositor nested on this X display, as the tests run weston.

// The meter's window inside weston's output, which is one X window, found by the red lamp lit at start: a 25 px
// pure red circle, the only one on the screen. QUOBEL_PID names the program.
Meter findMeterOnWeston();

// Whether a mapped window of that title is on XWayland, where a window manager's frame holds it.
bool xwaylandWindow(Display *xwayland, Window parent, const char *title);

// Copies the box's text with Ctrl+C and reads it from XWayland's clipboard, closes the box with Enter, and returns
// the reported milliseconds.
long readAndCloseWestonBox(Display *xwayland);
