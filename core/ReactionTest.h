#pragma once

#include "MovingShapes.h"
#include "Platform.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quobel {

// The state of the reaction test. The program keeps one for its whole run, outside the window; each test
// makes its own. Presses and ticks come in as calls, and the test answers through the platform.
class ReactionTest
{
public:
    // pressedAt is when the press happened, which may be a little before it is handled.
    void btnClickClick(Platform &platform, Clock::time_point pressedAt);
    void Timer1Timer(Platform &platform);
    // The lamps as last switched went to the display at sent, and it first showed them at onset; the red lamp's onset
    // starts the clock.
    void lampsShown(Platform &platform, Clock::time_point sent, Clock::time_point onset);

    std::int32_t stage() const { return Stage; }
    const MovingShapes &shapes() const { return Shapes; }

private:
    void stopClock(Platform &platform, Clock::time_point pressedAt);

    std::int32_t Stage = 0; // 0 idle, 1 waiting, 2 timing
    std::int32_t WaitCount = 0;
    Clock::time_point StartTime{};
    Clock::time_point RedSent{};
    bool StartKnown = false;
    // Presses of stage 2 handled before the lamp's onset was known, to be judged once it is.
    std::vector<Clock::time_point> HeldPresses;
    MovingShapes Shapes;
};

std::string resultText(std::chrono::milliseconds elapsed, std::string_view decimalSeparator);

} // namespace quobel
