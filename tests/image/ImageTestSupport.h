// Helpers for the image tests: a bitmap with a pattern, the message of a
// raised fatal error, and whether a descriptor is open; redirections come
// from support/Redirect.h.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>

#include "geometry/Error.h"
#include "image/Bitmap.h"
#include "support/Redirect.h"

// A width x height bitmap whose samples cover 0 and 255 and, in small images,
// all differ; the caller deletes it.
inline Bitmap patternBitmap(uint32_t width, uint32_t height)
{
    const Bitmap bitmap = Bitmap_create(width, height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const auto base = static_cast<unsigned char>(37 * (y * width + x));
            Bitmap_setColorAt(bitmap, x, y,
                              {base, static_cast<unsigned char>(255 - base),
                               static_cast<unsigned char>(base ^ 0x5a)});
        }
    }
    return bitmap;
}

// The message of the FatalError that action raises, or "(no fatal error)".
inline std::string fatalMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "(no fatal error)";
}

// Whether fd is an open descriptor.
inline bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
