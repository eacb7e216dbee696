#pragma once

#include "Platform.h"

#include <array>

namespace quobel {

struct ShapeDir
{
    bool GoRight = false;
    bool GoDown = false;
};

// The three distractors in the panel: each tick every shape steps 3 pixels on both axes, turning back at the
// panel's edges and now and then at random.
struct MovingShapes
{
    void step(Platform &platform);
    void MoveShape(Platform &platform, int Index, ShapeTarget &Target, Bounds bounds);

    // Entry i - 1 belongs to shpMovei. Never reset: each round goes on the way the last one left them.
    std::array<ShapeDir, 3> ShapeDirs{};
};

} // namespace quobel
