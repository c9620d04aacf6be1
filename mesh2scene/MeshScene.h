// A Mesh as the triangle items of a scene: placed, with its pigments and
// finish, and without the triangles the tracer would stop on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geometry/Vector.h"
#include "mesh2scene/Mesh.h"

struct MeshSceneOptions {
    bool fit = true;     // centred on the origin, its largest side 2; otherwise kept
    bool flipZ = false;  // z negated after the fit
    std::optional<Vector> color;  // every triangle's pigment in place of the parts' own
    std::optional<float> diffuse;
    std::optional<float> reflection;
};

// Where the scene puts each corner, as a float. Corners no triangle uses are
// not a number, as are those the model gives no finite place.
std::vector<Vector> MeshScene_place(const Mesh& mesh, const MeshSceneOptions& options);

struct MeshSceneCounts {
    uint64_t written = 0;
    uint64_t degenerate = 0;  // the tracer would stop on them with "0"
    uint64_t notFinite = 0;   // a corner has no place the scene can write
};

// Told now and then how many of the triangles have been written.
using MeshSceneProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes a line "triangle { A, B, C MODIFIERS }" for each triangle of mesh
// at the placed corners, each number in the language's notation reading back
// as the placed float, and leaves out the ones that Triangle_createFromPoints
// refuses on those floats or that have a corner out of reach. False when
// writing to out fails.
bool MeshScene_writeTriangles(const Mesh& mesh, const std::vector<Vector>& placed, const MeshSceneOptions& options,
                              std::FILE* out, MeshSceneCounts& counts, const MeshSceneProgress& progress = {});

// The text of a vector in the language, every component reading back as itself.
std::string MeshScene_vectorText(Vector v);
