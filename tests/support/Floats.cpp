/*
 * Pads a list with floats built from seeded random bit patterns, dropping infinities and NaNs, so
 * that each finite exponent is about equally likely.
 */
#include "support/Floats.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

std::vector<float> finiteFloatsByBits(std::vector<float> first, std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    while (first.size() < count) {
        const uint32_t bits = static_cast<uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            first.push_back(value);
    }
    return first;
}
