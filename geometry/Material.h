// What an object's surface shows apart from its shape: its pigment and the
// two coefficients of its finish, as the primitive's record holds them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/Pigment.h"

struct Material {
    Pigment pigment;
    float reflection;
    float diffuse;
};

// Bit for bit: the pigment's kind and its colour or its image (the same
// pixels), and the coefficients' bits.
bool Material_equal(const Material& a, const Material& b);
uint64_t Material_hash(const Material& material);

struct MaterialHash {
    std::size_t operator()(const Material& material) const { return Material_hash(material); }
};
struct MaterialEqual {
    bool operator()(const Material& a, const Material& b) const { return Material_equal(a, b); }
};
