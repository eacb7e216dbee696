#pragma once

// The driver's cases besides the timing campaign, on a bare X display, each returning the driver's exit status.

// One round: start with the mouse, stop with Space, read and close the box.
int round();
// The window off the screen while the red lamp lights: timed from its return.
int hidden();
// The window's first picture reaches the screen soon after the window does.
int shown();

// Only a real press makes a result, and nothing but a deliberate one closes it.

// A key held from the green lamp through the red one makes no result.
int held();
// The stopping press held or repeated, or a second one at once, leaves the box open.
int haste();
// Right and middle clicks never stop the clock, with the left button held or not.
int buttons();
// A press while the program is stopped for 11 s still reports its own time.
int stall();
