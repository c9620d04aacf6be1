// Helpers for the image tests: a bitmap with a pattern and whether a
// descriptor is open; fatal errors, redirections and files come from
// tests/support.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "image/Bitmap.h"
#include "support/Fatal.h"
#include "support/Process.h"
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

// Whether fd is an open descriptor.
inline bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
