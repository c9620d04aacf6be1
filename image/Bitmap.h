// The in-memory RGB image: width x height pixels of three bytes, row 0 first.
// Every pixel access is range-checked; a coordinate outside the image is fatal.
#pragma once

#include <cstdint>

#include "geometry/Color.h"

struct Bitmap {
    uint32_t width;
    uint32_t height;
    unsigned char* data;  // width * height * 3 bytes; copies of the record share it
};

// An all-black bitmap; fatal "Out of memory when creating bitmap data".
Bitmap Bitmap_create(uint32_t width, uint32_t height);
// Releases the pixel block (nothing when data is null).
void Bitmap_delete(Bitmap bitmap);

// Owns a bitmap and deletes it when it goes.
class OwnedBitmap {
public:
    explicit OwnedBitmap(Bitmap bitmap) : bitmap_(bitmap) {}
    ~OwnedBitmap() { Bitmap_delete(bitmap_); }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;

    Bitmap get() const { return bitmap_; }

private:
    Bitmap bitmap_;
};

[[noreturn]] void Bitmap_raiseReadOutOfRange();
[[noreturn]] void Bitmap_raiseWriteOutOfRange();

// Fatal "Bitmap coordinates out of range" outside the image.
inline Color Bitmap_colorAt(Bitmap bitmap, uint32_t x, uint32_t y)
{
    if (x >= bitmap.width || y >= bitmap.height) [[unlikely]]
        Bitmap_raiseReadOutOfRange();
    const unsigned char* pixel = bitmap.data + (static_cast<uint64_t>(y) * bitmap.width + x) * 3;
    return {pixel[0], pixel[1], pixel[2]};
}

// Fatal "Bitmap coordinates of range" outside the image (the two messages differ).
inline void Bitmap_setColorAt(Bitmap bitmap, uint32_t x, uint32_t y, Color color)
{
    if (x >= bitmap.width || y >= bitmap.height) [[unlikely]]
        Bitmap_raiseWriteOutOfRange();
    unsigned char* pixel = bitmap.data + (static_cast<uint64_t>(y) * bitmap.width + x) * 3;
    pixel[0] = color.red;
    pixel[1] = color.green;
    pixel[2] = color.blue;
}
