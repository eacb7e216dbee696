#pragma once

#include "Platform.h"

#include <QInputEvent>

#include <cstdint>

// When input happened and when a picture reached the display, on the program's steady clock.

// The time of a press: the event's stamp where the window system stamps input on the steady clock, else the
// moment of the call, so call it first thing when handling the press. The second form judges a stamp.
quobel::Clock::time_point pressTime(const QInputEvent &event);
quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now);

// Paints what is pending in the window and returns once the display server has it.
void presentNow(QWidget &window);
