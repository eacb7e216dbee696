#pragma once

// What a desktop does to the window while a round runs, on an X display, each returning the driver's exit status.
// However the window is shown, every press after the red lamp gets its box at once, with a time within a frame of the
// moment the red lamp reached the screen.

// Another window over part of the lamps: a notification, and one the window manager keeps on top, from before the
// round; and a notification that comes just after the red lamp lit.
int covered();
// The window moved a native pixel at a time, POSITIONS times, as where a fractional scale (QT_SCALE_FACTOR) rounds
// the lamps' screen position a pixel away.
int moved(int positions);
// The window manager replaced with another while the green lamp is lit, and then killed.
int replaced();

// On a Wayland compositor that leaves the frame to the program (weston, mutter), in GNOME's session, the title bar Qt
// draws: GNOME's own from Qt 6.8 on, with the buttons of GNOME's layout (BUTTON_LAYOUT, else GNOME's default) and dark
// in its dark style (COLOR_SCHEME prefer-dark), else bradient's minimise, maximise and close. Its maximise button and
// a double click leave the window where it is, as it is; a drag moves it; its close button ends the program.
int titleBar();
