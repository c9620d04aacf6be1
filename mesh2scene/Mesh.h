// A model's triangles as imported: the corners, three corner indices per
// triangle, and the parts (the model's meshes) with their colours.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/Vector.h"

struct MeshPart {
    uint64_t firstTriangle;
    uint64_t triangleCount;
    std::optional<Vector> color;  // the material's diffuse colour, 0 to 1; none for a default material
};

struct Mesh {
    std::vector<Vector> corners;
    std::vector<uint32_t> triangles;  // indices into corners, three a triangle
    std::vector<MeshPart> parts;      // in triangle order, covering every triangle

    uint64_t triangleCount() const { return triangles.size() / 3; }
};
