#include "image/Bitmap.h"

#include <cstdint>
#include <cstdlib>

#include "geometry/Error.h"

Bitmap Bitmap_create(uint32_t width, uint32_t height)
{
    // No allocator hands out more than PTRDIFF_MAX bytes; refusing larger
    // blocks up front also keeps width * height * 3 from overflowing.
    const uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    if (pixelCount > PTRDIFF_MAX / 3)
        Error_raise("Out of memory when creating bitmap data");
    if (pixelCount == 0)
        return {width, height, nullptr};
    // calloc hands back zeroed pages: a huge image costs nothing until it is filled.
    auto* data = static_cast<unsigned char*>(std::calloc(pixelCount, 3));
    if (data == nullptr)
        Error_raise("Out of memory when creating bitmap data");
    return {width, height, data};
}

void Bitmap_delete(Bitmap bitmap)
{
    std::free(bitmap.data);
}

void Bitmap_raiseReadOutOfRange()
{
    Error_raise("Bitmap coordinates out of range");
}

void Bitmap_raiseWriteOutOfRange()
{
    Error_raise("Bitmap coordinates of range");
}
