#pragma once

#include "Driver.h"
#include "XScreen.h"

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// The program's window as a person meets it: found on the screen, pressed, watched for the red lamp, and its result
// read from the box.
struct Meter
{
    Window window;
    pid_t pid;
    Point redLamp;
    Point ok;
    Point panel;
    // Where the frame client shows the number of the compositor's frame, where the frames are told that way.
    std::optional<Point> frameCount;
};

// The window on a bare X display, once its red lamp is lit.
Meter findMeter();
// Where the window's parts are on the screen now.
Meter placed(Window window);

enum class Press { Mouse, Space };

void pressDown(const Meter &meter, Press how);
void release(Press how);
// A person's click gives the window the keyboard; on the panel it does nothing else.
void clickToFocus(const Meter &meter);

// Where the red lamp was first seen lit: it landed in the framebuffer after the last look that saw it dark was asked
// for, and before the first look that saw it lit was answered.
// Where frames are counted on the screen, the number shown with the last look at the lamp dark and with the first
// at it lit.
struct Sighting
{
    Clock::time_point darkAsked;
    Clock::time_point redAsked;
    Clock::time_point redAnswered;
    std::optional<std::uint32_t> darkCount;
    std::optional<std::uint32_t> redCount;
};

// Starts a round and returns once the green lamp is lit.
void startRound(const Meter &meter, Press how = Press::Mouse);
// Returns when the red lamp of a round under way is first seen lit; with stalls, the program is stalled again and
// again while it waits to light it.
Sighting sightRed(const Meter &meter, bool stalls = false);
Sighting startAndWaitForRed(const Meter &meter, Press how, bool stalls = false);
// When the red lamp of a round already under way is first seen lit, polling back to back.
Clock::time_point waitForRed(const Meter &meter);

bool boxOpen();
// Copies the box's text with Ctrl+C, closes it with Enter, and returns the reported milliseconds.
long readAndCloseBox();
// The milliseconds of a result as the box's Ctrl+C copies it.
long reportedMs(const std::string &copied);
