/*
 * Checks how the shapes move at three scales: one step of one shape from a table of cases, one
 * whole tick through ReactionTest, and a million ticks on a seeded generator. The first two script
 * the random draws, so they also pin how many draws are made and in which order. The last looks
 * only at how far a shape ever strays from the panel.
 */
#include "MovingShapes.h"
#include "FakePlatform.h"
#include "RandomSource.h"
#include "ReactionTest.h"

#include <gtest/gtest.h>

#include <algorithm>

using quobel::ShapeDir;

namespace {

TEST(MoveShape, OneStep)
{
    // The panel's client area is 345 x 257 and the shapes 33 x 33, so a shape is inside horizontally for
    // 0 <= left <= 312 and vertically for 0 <= top <= 224.
    const struct
    {
        const char *name;
        int left, top;
        ShapeDir before;
        // Part of the expectation, not just input: an edge decides without drawing, so its list is
        // empty, and a first draw above 0.95 ends the chain before the second. With {0.951} the
        // left flag flips to right and the shape goes from 100 to 103.
        std::deque<double> draws;
        ShapeDir after;
        int newLeft, newTop;
    } cases[] = {
        {"inside, no turn: left and up", 100, 100, {false, false}, {0.5, 0.5}, {false, false}, 97, 97},
        {"inside, right and down", 100, 100, {true, true}, {0.5, 0.5}, {true, true}, 103, 103},
        {"first draw above 0.95 turns sideways", 100, 100, {false, false}, {0.951}, {true, false}, 103, 97},
        {"second draw above 0.95 turns vertically", 100, 100, {false, false}, {0.2, 0.96}, {false, true}, 97, 103},
        {"draws of exactly 0.95 turn nothing", 100, 100, {false, false}, {0.95, 0.95}, {false, false}, 97, 97},
        {"left at 0 is inside", 0, 100, {false, false}, {0.5, 0.5}, {false, false}, -3, 97},
        {"right side on the edge is inside", 312, 100, {true, false}, {0.5, 0.5}, {true, false}, 315, 97},
        {"top at 0 is inside", 100, 0, {false, false}, {0.5, 0.5}, {false, false}, 97, -3},
        {"bottom on the edge is inside", 100, 224, {false, true}, {0.5, 0.5}, {false, true}, 97, 227},
        {"beyond the left edge turns right, no draws", -3, 100, {false, false}, {}, {true, false}, 0, 97},
        {"beyond the right edge turns left", 315, 100, {true, true}, {}, {false, true}, 312, 103},
        {"beyond the right edge, already returning, keeps on", 315, 100, {false, true}, {}, {false, true}, 312, 103},
        {"beyond the left edge, already returning, keeps on", -3, 100, {true, false}, {}, {true, false}, 0, 97},
        {"beyond the bottom turns up", 100, 227, {false, true}, {}, {false, false}, 97, 224},
        {"beyond the top turns down", 100, -3, {true, false}, {}, {true, true}, 103, 0},
        {"beyond the top, already returning, keeps on", 100, -3, {false, true}, {}, {false, true}, 97, 0},
        {"beyond the bottom, already returning, keeps on", 100, 227, {false, false}, {}, {false, false}, 97, 224},
        {"beyond two edges: only the sideways flag", -3, -3, {false, false}, {}, {true, false}, 0, -6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.draws = c.draws;
        // The middle shape, so that a write to the entry on either side of its flags would show.
        auto &shape = platform.shapes[1];
        shape.L = c.left;
        shape.T = c.top;
        quobel::MovingShapes shapes;
        shapes.ShapeDirs[1] = c.before;

        shapes.MoveShape(platform, 2, shape, platform.bounds);

        // Catches a draw too few; one too many fails inside FakePlatform::random.
        EXPECT_TRUE(platform.draws.empty()) << "draws left over";
        EXPECT_EQ(shapes.ShapeDirs[1].GoRight, c.after.GoRight);
        EXPECT_EQ(shapes.ShapeDirs[1].GoDown, c.after.GoDown);
        EXPECT_EQ(shape.L, c.newLeft);
        EXPECT_EQ(shape.T, c.newTop);
        EXPECT_FALSE(shapes.ShapeDirs[0].GoRight || shapes.ShapeDirs[0].GoDown || shapes.ShapeDirs[2].GoRight ||
                     shapes.ShapeDirs[2].GoDown)
            << "another shape's flags changed";
    }
}

TEST(MoveShape, ATickDrawsForShapesOneTwoThreeThenTheWait)
{
    FakePlatform platform;
    quobel::ReactionTest test;
    // The press brings the test to stage 1, the only stage in which a tick makes a draw for the
    // wait after those for the shapes. Its own log entries are cleared before the tick.
    test.btnClickClick(platform, {});
    platform.shapes[0].L = -3; // beyond the edge: no draw
    // Shape 2 takes 0.96, turns right and draws no more; shape 3 takes 0.1 twice and keeps its
    // course; 0.5 is left for the wait, which it does not advance. Another order would hand these
    // values to the wrong taker.
    platform.draws = {0.96, 0.1, 0.1, 0.5};
    platform.log.clear();

    test.Timer1Timer(platform);

    EXPECT_EQ(platform.log, (std::vector<std::string>{
                                "bounds", "shape1.left", "shape1.top",                     //
                                "bounds", "random", "shape2.left", "shape2.top",           //
                                "bounds", "random", "random", "shape3.left", "shape3.top", //
                                "random",                                                  //
                            }));
    EXPECT_TRUE(platform.draws.empty());
    // Shape 1 turned because of the edge, shape 2 because of its draw.
    EXPECT_TRUE(test.shapes().ShapeDirs[0].GoRight);
    EXPECT_TRUE(test.shapes().ShapeDirs[1].GoRight);
    EXPECT_FALSE(test.shapes().ShapeDirs[2].GoRight || test.shapes().ShapeDirs[2].GoDown);
}

TEST(MoveShape, AMillionTicksKeepEveryShapeNearThePanel)
{
    quobel::RandomSource source;
    source.seed(20261215);
    FakePlatform platform;
    platform.source = &source;
    // Each tick would log at least nine entries, three for every shape.
    platform.recording = false;
    quobel::MovingShapes shapes;

    int farthest = 0;
    for (int tick = 0; tick < 1'000'000; ++tick) {
        shapes.step(platform);
        for (const auto &shape : platform.shapes) {
            // Each term is the distance past one edge, negative while the shape is within it, so
            // the largest is the worst overshoot.
            const int outside = std::max({-shape.L, -shape.T, shape.L + shape.Width() - platform.bounds.right,
                                          shape.T + shape.Height() - platform.bounds.bottom});
            farthest = std::max(farthest, outside);
        }
        // One step from inside overshoots by at most 3. Past two edges at once, only the sideways
        // flag is corrected, so the shape goes 3 further vertically, as from -3 to -6; by the next
        // tick it is back inside sideways and the vertical flag gets its turn. The check is fatal
        // because farthest never shrinks: every later tick would fail too.
        ASSERT_LE(farthest, 6) << "tick " << tick;
    }
}

} // namespace
