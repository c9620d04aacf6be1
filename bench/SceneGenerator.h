// Seeded scene texts for the benchmarks: random spheres over a floor with a
// few mirrors, a tessellated height field, a scanned-like body and boxes of
// mirrors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Each writes one whole scene to out and returns the number of objects in it.
long SceneGenerator_spheres(std::FILE* out, long sphereCount, uint64_t seed);
// About triangleCount triangles: a square grid of cells, two per cell.
long SceneGenerator_heightField(std::FILE* out, long triangleCount, uint64_t seed);
// The same height field over a floor plane below it: with a plane in the
// scene every reflection ray is traced, as by a renderer that never skips one.
long SceneGenerator_heightFieldOverFloor(std::FILE* out, long triangleCount, uint64_t seed);
long SceneGenerator_mirrorBox(std::FILE* out, uint64_t seed);
// A closed lumpy body of about triangleCount triangles of uneven size, as a
// scanned statue is, seen whole from above on a floor plane.
long SceneGenerator_scannedMesh(std::FILE* out, long triangleCount, uint64_t seed);
// Six mirrors closing a box around the eye, two lights and a few balls.
long SceneGenerator_closedMirrorBox(std::FILE* out, uint64_t seed);

// A generator of one of the sizes above, as the benchmarks list them.
using SceneGenerator_Kind = long (*)(std::FILE* out, long size, uint64_t seed);

struct SceneFile {
    long objects;
    double megabytes;
};

// The scene of the given size, with the benchmarks' seed, written into the
// file at path; exits when it cannot be written.
SceneFile SceneGenerator_writeFile(const std::string& path, SceneGenerator_Kind generate, long size);
