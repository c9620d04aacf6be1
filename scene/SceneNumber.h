// Numbers in the scene language's notation (digits and a point, no exponent),
// each reading back through the scanner as exactly the float it was written from.
#pragma once

#include <cstddef>
#include <string>

// Room for the text of any finite float.
constexpr std::size_t SceneNumber_maxLength = 72;

// Writes the shortest such text of the finite value at out, without a NUL,
// and returns its length. -0 is written "-0".
std::size_t SceneNumber_write(float value, char* out);

std::string SceneNumber_text(float value);
