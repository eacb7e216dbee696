#pragma once

#include <cstdint>
#include <random>

namespace quobel {

class RandomSource
{
public:
    void seed(std::uint64_t value) { engine.seed(value); }
    double next() { return unitFromBits(engine()); }

    // The top 53 bits as a fraction: at most 1 - 2^-53. std::generate_canonical can round up to 1.0.
    static double unitFromBits(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

private:
    std::mt19937_64 engine;
};

} // namespace quobel
