#pragma once

#include "Platform.h"

#include <QInputEvent>

#include <chrono>
#include <cstdint>

// The time of a press: the event's stamp where the window system stamps input in milliseconds on a clock we can
// read, else the moment of the call, so call it first thing when handling the press. The second form judges a
// stamp: trusted only if it names a moment from notBefore to now, on the steady clock or else on the wall clock,
// which is wallAhead ahead of it.
quobel::Clock::time_point pressTime(const QInputEvent &event);
quobel::Clock::time_point pressTime(std::uint64_t stamp, quobel::Clock::time_point now,
                                    quobel::Clock::time_point notBefore, std::chrono::nanoseconds wallAhead);
