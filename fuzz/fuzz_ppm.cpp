// Fuzzes the PPM reader: any bytes, read as an image-map file.
#include <cstdint>
#include <cstdio>

#include "fuzz/FuzzSupport.h"
#include "geometry/Error.h"
#include "image/PPMFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const PPMFile ppm{FuzzSupport_openBytes(data, size), 0};
    try {
        Bitmap_delete(PPMFile_readBitmap(ppm));
    } catch (const FatalError&) {
        // The reader's refusal is a normal outcome; the sanitizers judge the rest.
    }
    PPMFile_close(ppm);
    return 0;
}
