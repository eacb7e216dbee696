/*
 * Checks the mapping from 64 raw bits to a double at exact points, then seeded sequences for
 * repeatability and rough uniformity.
 */
#include "RandomSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using quobel::RandomSource;

TEST(RandomSource, BitsMapIntoTheHalfOpenUnitInterval)
{
    EXPECT_EQ(RandomSource::unitFromBits(0), 0.0);
    EXPECT_EQ(RandomSource::unitFromBits(std::uint64_t{1} << 63), 0.5);
    // The largest output stays below 1, where a rounding conversion would reach it.
    EXPECT_LT(RandomSource::unitFromBits(std::numeric_limits<std::uint64_t>::max()), 1.0);
    // This is the largest double below 1.
    EXPECT_EQ(RandomSource::unitFromBits(std::numeric_limits<std::uint64_t>::max()), 1.0 - 0x1.0p-53);
}

TEST(RandomSource, SeedFixesTheSequence)
{
    RandomSource a;
    RandomSource b;
    RandomSource c;
    a.seed(42);
    b.seed(42);
    c.seed(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        const double r = a.next();
        EXPECT_EQ(r, b.next());
        // Once a difference is found, the short circuit stops drawing from c, which no longer
        // matters.
        differs = differs || r != c.next();
    }
    EXPECT_TRUE(differs);
}

TEST(RandomSource, DrawsAreUniform)
{
    RandomSource source;
    source.seed(7);
    constexpr int n = 100000;
    int aboveNinePoints = 0;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double r = source.next();
        // Asserting ends the test at the first bad draw instead of reporting up to 100000
        // failures.
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        sum += r;
        aboveNinePoints += r > 0.9;
    }
    EXPECT_NEAR(sum / n, 0.5, 0.01);
    // For uniform independent draws the share's standard deviation is sqrt(0.1 * 0.9 / 100000),
    // about 0.00095, so 0.005 allows roughly five.
    EXPECT_NEAR(aboveNinePoints / double(n), 0.1, 0.005);
}
