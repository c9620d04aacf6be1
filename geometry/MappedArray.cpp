/*
 * Maps, grows and unmaps the anonymous memory behind MappedArray; mremap may move the pages to a
 * new address without copying their contents.
 */
#include "geometry/MappedArray.h"

#include <sys/mman.h>

void* MappedArray_grow(void* bytes, std::size_t oldBytes, std::size_t newBytes)
{
    void* grown = bytes == nullptr
                      ? mmap(nullptr, newBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                      : mremap(bytes, oldBytes, newBytes, MREMAP_MAYMOVE);
    // Failure arrives as MAP_FAILED, which is not null.
    return grown == MAP_FAILED ? nullptr : grown;
}

void MappedArray_release(void* bytes, std::size_t size)
{
    if (bytes != nullptr)
        munmap(bytes, size);
}
