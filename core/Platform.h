#pragma once

#include <chrono>
#include <string>

namespace quobel {

using Clock = std::chrono::steady_clock;

// The panel's client area ends here; it starts at 0, 0.
struct Bounds
{
    int right;
    int bottom;
};

// A moving shape, placed in the panel's client coordinates.
class ShapeTarget
{
public:
    virtual ~ShapeTarget() = default;
    virtual int Left() const = 0;
    virtual int Top() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void SetLeft(int left) = 0;
    virtual void SetTop(int top) = 0;
};

// What the reaction test needs from the window and the machine it runs on.
class Platform
{
public:
    virtual ~Platform() = default;

    virtual void setRedVisible(bool visible) = 0;
    virtual void setGreenVisible(bool visible) = 0;
    // Sends the lamps as switched to the display, which may need more than one try to show them. When the display
    // first shows them is known only a frame or two later: the moment comes back through ReactionTest::lampsShown.
    virtual void presentLamps() = 0;
    // A press waits for that moment: it must come soon, from the best the display has told by then.
    virtual void pressWaiting(Clock::time_point pressedAt) = 0;
    virtual void setTimerEnabled(bool enabled) = 0;

    // Uniform in [0, 1), from the one generator the whole program draws from.
    virtual double random() = 0;
    virtual std::string decimalSeparator() = 0;
    // Modal: returns when the user has closed the box.
    virtual void showMessage(const std::string &text) = 0;

    virtual ShapeTarget &movingShape(int index) = 0; // 1 to 3
    virtual Bounds moveBounds() = 0;
};

} // namespace quobel
