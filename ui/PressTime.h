#pragma once

#include "Platform.h"

#include <QInputEvent>

#include <cstdint>

// The time of a press: the event's stamp where the window system stamps input on the steady clock, else the
// moment of the call, so call it first thing when handling the press. The second form judges a stamp, which is
// trusted only if it names a moment from notBefore to now.
quobel::Clock::time_point pressTime(const QInputEvent &event);
quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now,
                                    quobel::Clock::time_point notBefore);
