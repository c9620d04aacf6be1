// Float values for tests of numbers written and read back: the edge cases a
// test names, then finite floats of every magnitude drawn by their bits.
#pragma once

#include <cstddef>
#include <vector>

// first, then seeded draws until there are count values.
std::vector<float> finiteFloatsByBits(std::vector<float> first, std::size_t count, unsigned seed);
