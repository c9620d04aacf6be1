// What the mesh2scene tests share: model files written by the tests, and a
// written scene read back by the tracer's own parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/Vector.h"

// Binary model files from triangles given by their corners.
using Corners = std::vector<Vector>;  // three a triangle
std::string binaryStl(const Corners& triangles);
// Binary little-endian PLY with float corners and int corner lists.
std::string binaryPly(const Corners& vertices, const std::vector<std::vector<int32_t>>& faces);

// A scene as the parser reads it.
struct SceneReadBack {
    bool syntaxError = false;
    std::vector<std::string> failures;  // the messages of objects that could not be made
    Corners corners;                    // every triangle's, three a triangle, in the text's order
    std::vector<Vector> colors;         // every rgb colour, in order
    int cameras = 0;
    int lights = 0;
    int planes = 0;
};
SceneReadBack readScene(const std::string& text);

// The triangles of the scene's lines that start with "triangle {", in order.
int triangleLines(const std::string& text);

bool sameFloat(float a, float b);
bool sameVector(Vector a, Vector b);
