/*
 * Asks the kernel through mincore about the single page that holds an address.
 */
#include "support/Resident.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

bool Resident_isPage(const void* p)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // mincore takes only a page-aligned start, so the address is rounded down: with pages of 4096
    // bytes 0x12345 becomes 0x12000.
    void* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(p) / page * page);
    unsigned char resident = 0;
    EXPECT_EQ(mincore(start, page, &resident), 0);
    return (resident & 1) != 0;
}
