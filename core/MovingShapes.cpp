#include "MovingShapes.h"

namespace quobel {

void MovingShapes::step(Platform &platform)
{
    for (int index = 1; index <= 3; ++index)
        MoveShape(platform, index, platform.movingShape(index), platform.moveBounds());
}

void MovingShapes::MoveShape(Platform &platform, int Index, ShapeTarget &Target, Bounds bounds)
{
    ShapeDir &dir = ShapeDirs.at(Index - 1);
    const int L = Target.Left();
    const int T = Target.Top();
    const int W = Target.Width();
    const int H = Target.Height();

    // Beyond an edge the flag is pointed back inside. Merely inverting it would turn a shape that is already
    // on its way back outward again, and it could leave the panel for good.
    if (L + W > bounds.right || L < 0)
        dir.GoRight = L < 0;
    else if (T + H > bounds.bottom || T < 0)
        dir.GoDown = T < 0;
    else if (platform.random() > 0.95)
        dir.GoRight = !dir.GoRight;
    else if (platform.random() > 0.95)
        dir.GoDown = !dir.GoDown;

    Target.SetLeft(dir.GoRight ? L + 3 : L - 3);
    Target.SetTop(dir.GoDown ? T + 3 : T - 3);
}

} // namespace quobel
