// Scenes that the thread tests render both in-process and through the
// program, so that the two levels check the same pictures.
#pragma once

#include <string>

// Spheres (a third of them mirrors) and triangles over a glossy floor, lit by
// one to three lights and seen from a place chosen by the seed.
std::string seededScene(unsigned seed);

// Seen with zoom 0 on a 2 x 2 view plane from the origin, so that the eye lies
// in the view plane: the ray of column 0, row 32 of 64 x 64 runs exactly along
// -x to the wall x = -10, every ray of column 32 below row 32 exactly along -y
// to the floor y = -10, and pixel (32, 32) has no ray at all. A light sits
// exactly at the offset hit point of each of the two axis rays.
std::string lightsAtOffsetHitsScene();
