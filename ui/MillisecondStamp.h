#pragma once

#include "Platform.h"

#include <chrono>
#include <cstdint>

// Window systems stamp input, and some their frames, in whole milliseconds cut to 32 bits, on the steady clock or on
// the wall clock. The moment a stamp names is trusted only if it lies from notBefore to now, on the steady clock or
// else on the wall clock, which is wallAhead ahead of it; otherwise it is now.
quobel::Clock::time_point stampedMoment(std::uint64_t stamp, quobel::Clock::time_point now,
                                        quobel::Clock::time_point notBefore, std::chrono::nanoseconds wallAhead);
// The same with both clocks read now.
quobel::Clock::time_point stampedMoment(std::uint64_t stamp, quobel::Clock::time_point notBefore);
