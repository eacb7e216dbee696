#include "ReactionTest.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace quobel {

void ReactionTest::btnClickClick(Platform &platform, Clock::time_point pressedAt)
{
    if (Stage == 0) {
        Stage = 1;
        platform.setTimerEnabled(true);
        platform.setRedVisible(false);
        platform.setGreenVisible(true);
        WaitCount = 0;
        platform.presentLamps();
    }
    if (Stage != 2)
        return;
    if (StartKnown) {
        stopClock(platform, pressedAt);
    } else {
        HeldPresses.push_back(pressedAt);
        platform.pressWaiting(pressedAt);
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
        StartKnown = false;
        HeldPresses.clear();
        platform.presentLamps();
    }
}

void ReactionTest::lampsShown(Platform &platform, Clock::time_point sent, Clock::time_point onset)
{
    if (Stage != 2 || StartKnown)
        return;
    StartTime = onset;
    RedSent = sent;
    StartKnown = true;
    // The earliest press since the lamp went out ends the round, in the order pressed, not handled.
    std::optional<Clock::time_point> first;
    for (const Clock::time_point at : std::exchange(HeldPresses, {}))
        if (at >= sent && (!first || at < *first))
            first = at;
    if (first)
        stopClock(platform, *first);
}

void ReactionTest::stopClock(Platform &platform, Clock::time_point pressedAt)
{
    // A press from before the red lamp went to the display was made while waiting, however late it is handled.
    if (pressedAt < RedSent)
        return;
    Stage = 0;
    platform.setTimerEnabled(false);
    // One that beat the lamp to the screen was no slower than the light.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::max(pressedAt - StartTime, Clock::duration::zero()));
    platform.showMessage(resultText(elapsed, platform.decimalSeparator()));
}

std::string resultText(std::chrono::milliseconds elapsed, std::string_view decimalSeparator)
{
    // Whole milliseconds printed as integers: exact at any length, and never grouped.
    std::string fraction = std::to_string(elapsed.count() % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    return "Je tijd was " + std::to_string(elapsed.count() / 1000) + std::string(decimalSeparator) + fraction;
}

} // namespace quobel
