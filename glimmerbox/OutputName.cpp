/*
 * Pure string work on the path: neither function looks at the file system, so the file need not
 * exist.
 */
#include "glimmerbox/OutputName.h"

#include <strings.h>

std::string OutputName_default(const std::string& scenePath)
{
    const size_t slash = scenePath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = scenePath.rfind('.');
    // A dot in a directory name comes before nameStart: "a.b/room" has its dot at 1 and nameStart
    // 4, so it becomes "a.b/room.png".
    const bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? scenePath.substr(0, dot) : scenePath) + ".png";
}

std::optional<PictureFormat> OutputName_format(const std::string& path)
{
    const auto endsWith = [&](const char* extension) {
        return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, extension) == 0;
    };
    if (endsWith(".png"))
        return PictureFormat::PNG;
    if (endsWith(".ppm"))
        return PictureFormat::PPM;
    return std::nullopt;
}
