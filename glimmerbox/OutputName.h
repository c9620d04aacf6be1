// The picture's file: the name it takes when none is given, and the format
// its name chooses.
#pragma once

#include <optional>
#include <string>

enum class PictureFormat { PNG, PPM };

// The scene's path with the extension of its last component, if any, replaced
// by ".png": "scenes/room.scene" gives "scenes/room.png", "room" "room.png".
// A name that starts with its only dot ("/x/.scene") has no extension.
std::string OutputName_default(const std::string& scenePath);

// PNG for a path ending in ".png", PPM for one ending in ".ppm", in any case;
// none for every other path.
std::optional<PictureFormat> OutputName_format(const std::string& path);
