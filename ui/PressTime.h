#pragma once

#include "Platform.h"

#include <QInputEvent>

// The time of a press: the event's stamp where the window system stamps input in milliseconds on a clock we can
// read, else the moment of the call, so call it first thing when handling the press.
quobel::Clock::time_point pressTime(const QInputEvent &event);
