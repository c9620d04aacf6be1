#include "fuzz/FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "geometry/Arena.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"

namespace {

std::string scratchDirectory;

void writeImage(const char* name, std::string_view bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void removeScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
}

}  // namespace

// An image header may claim gigabytes that are never touched. Calloc leaves such
// pages alone, but the sanitizer writes their shadow, which costs time and
// resident memory. Blocks above 64 MB therefore fail here, as an exhausted
// allocator would, and end in the reader's own out-of-memory message.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

FILE* FuzzSupport_openBytes(const uint8_t* data, size_t size)
{
    // The stream only reads, so handing fmemopen the fuzzer's const bytes is safe.
    static uint8_t empty[1];
    uint8_t* bytes = size == 0 ? empty : const_cast<uint8_t*>(data);
    return fmemopen(bytes, size, "r");
}

void FuzzSupport_enterScratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tracer-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0)
        std::abort();
    scratchDirectory = pattern;
    std::atexit(removeScratchDirectory);

    using namespace std::string_view_literals;
    writeImage("globe.ppm", "P6\n2 2\n255\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff"sv);
    writeImage("checker.ppm", "P3\n# two by two\n2 2\n255\n255 128 0 0 64 255\n0 64 255 255 128 0\n"sv);
    std::filesystem::create_directory("dir.ppm");
}

bool FuzzSupport_namesOnlyScratchFiles(const uint8_t* data, size_t size)
{
    for (size_t i = 1; i < size; i++) {
        if ((data[i - 1] == '"' && data[i] == '/') || (data[i - 1] == '.' && data[i] == '.'))
            return false;
    }
    return true;
}

FILE* FuzzSupport_beginScene(const uint8_t* data, size_t size)
{
    if (!FuzzSupport_namesOnlyScratchFiles(data, size))
        return nullptr;
    yyin = FuzzSupport_openBytes(data, size);
    return yyin;
}

void FuzzSupport_endScene(FILE* input)
{
    Scene_reset();
    global_listArena.clear();
    std::fclose(input);
}
