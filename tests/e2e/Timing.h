#pragma once

#include "Driver.h"

// The timing campaign: plays rounds, mouse and Space in turn, and judges each reported time against the light, the
// moment the red lamp first reached the screen, as a camera would see it. A round in which the measuring itself was
// disturbed is set aside and played again, at most twice ROUNDS times; past that the test cannot judge, and fails.

// How the light is known on a desktop.
enum class Light {
    Blanks,          // the X server's vertical blanks: the first after the lamp's pixel reached the screen's memory
    FramesByTime,    // the compositor's presented frames, reported to a client of the tests' own: the first after
                     // the lamp was seen
    FramesByContent, // the same, the frame told by the number the client shows on the screen beside the lamp
    OutputFrames,    // the X server's times of the frames a nested compositor presented in its output window: the
                     // one that brought the lamp
};

// Where the program's result is read.
enum class Clipboard {
    X,        // the X display's, the program being an X11 client of it
    XWayland, // the compositor's XWayland's (XWAYLAND_DISPLAY), which its window manager keeps in step
    Wayland,  // the compositor's own, through its data control
};

struct Rig
{
    Light light;
    Clipboard clipboard;
    bool inOutput;           // the program's window is inside a compositor's output on this display
    Clock::duration lag;     // how long after the lamp landed in the framebuffer its frame may come
    Clock::duration spread;  // how far the program's report of a frame may lie from the frame's time
    const char *frameClient; // the Wayland client that reports the compositor's frames, where they are
    double scale;            // of the compositor's output
    Clock::duration period = std::chrono::microseconds(16'667); // of the X display's blanks
    double hertz = 0;        // the rate the desktop was asked to refresh at, where one was
    Clock::duration early{}; // how much earlier than the frame's time the program may place it, where more than spread
    // sway's output of another rate, where the window is moved during each green lamp and between rounds, and back
    // again to be seen
    const char *away = nullptr;
    // Where that output is seen too, on an X display of its own, at this rate: there each round is judged on the
    // output it was moved to during the green lamp, the two in turn.
    const char *awayDisplay = nullptr;
    double awayHertz = 0;
    // The kernel's own display, whose blanks its X server reports exactly: its mode is set, where MODES names rates,
    // to each of them in turn, during each green lamp and between every other round.
    bool kernel = false;
    // Under a compositing X11 window manager, which must be there for every round.
    bool composited = false;
};

// Each stop is held 100 ms while the program is held up for 50 ms around it; load keeps both cores busy meanwhile,
// and stalls hold the program up again and again while the red lamp is due.
int timing(int rounds, bool load, bool stalls, const Rig &rig);
