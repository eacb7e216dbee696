#include "ReactionTest.h"

namespace quobel {

void ReactionTest::btnClickClick(Platform &platform, Clock::time_point pressedAt)
{
    if (Stage == 0) {
        Stage = 1;
        platform.setTimerEnabled(true);
        platform.setRedVisible(false);
        platform.setGreenVisible(true);
        WaitCount = 0;
    }
    // A press from before the red lamp reached the display was made while waiting, however late it is handled.
    if (Stage == 2 && pressedAt >= StartTime) {
        Stage = 0;
        platform.setTimerEnabled(false);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(pressedAt - StartTime);
        platform.showMessage(resultText(elapsed, platform.decimalSeparator()));
    }
}

void ReactionTest::Timer1Timer(Platform &platform)
{
    Shapes.step(platform);
    if (Stage != 1)
        return;
    if (platform.random() > 0.9)
        ++WaitCount;
    if (WaitCount == 60) {
        Stage = 2;
        platform.setRedVisible(true);
        platform.setGreenVisible(false);
        platform.presentLamps();
        StartTime = platform.now();
    }
}

std::string resultText(std::chrono::milliseconds elapsed, std::string_view decimalSeparator)
{
    // Whole milliseconds printed as integers: exact at any length, and never grouped.
    std::string fraction = std::to_string(elapsed.count() % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return "Je tijd was " + std::to_string(elapsed.count() / 1000) + std::string(decimalSeparator) + fraction;
}

} // namespace quobel
