/*
 * Drives the PNG writer through a real file and judges the bytes it leaves there. The helper
 * written() turns a bitmap into the file's contents, which the tests split into chunks, decode
 * back to pixels or compare byte for byte. The expected IHDR data is built by hand from the
 * dimensions. The last test opens its own stream instead, since it needs one on which writing
 * fails.
 */
#include "image/PNGFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "image/ImageTestSupport.h"
#include "support/PNGImage.h"
#include "support/Pixels.h"

namespace {

// Does not delete the bitmap, so one image can be written several times.
std::string written(Bitmap bitmap)
{
    TempDir dir;
    const std::string path = dir.file("out.png");
    FILE* file = std::fopen(path.c_str(), "w");
    PNGFile_writeBitmap(PNGFile{file}, bitmap);
    // Closing flushes what stdio still buffers; read before this, the file could lack its last
    // chunks.
    std::fclose(file);
    return readFile(path);
}

// Width, height, then bit depth 8, colour type 2 (RGB), compression, filter
// and interlace method 0.
std::string header(uint32_t width, uint32_t height)
{
    std::string bytes;
    // PNG integers are big-endian, so the highest byte goes first: 700 is 0x2bc and gives 00 00 02
    // bc.
    for (const uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>(value >> shift & 0xff);
    // The explicit length keeps the three zero bytes, which would otherwise end the string after
    // two.
    return bytes + std::string("\x08\x02\x00\x00\x00", 5);
}

}  // namespace

TEST(PNGFile, WritesTheHeaderTheDataAndTheEndAndNothingElse)
{
    struct Case {
        uint32_t width, height;
        size_t leastDataChunks;
    };
    // The largest image holds more than one IDAT chunk's worth of data.
    const Case cases[] = {{1, 1, 1}, {2, 1, 1}, {5, 3, 1}, {1, 7, 1}, {700, 500, 2}};
    for (const auto& [width, height, leastDataChunks] : cases) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const OwnedBitmap image{patternBitmap(width, height)};
        const std::vector<PNGChunk> chunks = pngChunks(written(image.get()));
        const std::vector<std::string> types = pngChunkTypes(chunks);
        // IHDR and IEND add two, so 700 x 500 needs at least four chunks. Stopping here also keeps
        // front() and back() off an empty vector.
        ASSERT_GE(types.size(), 2 + leastDataChunks);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(chunks.front().data, header(width, height));
        for (size_t i = 1; i + 1 < types.size(); i++)
            EXPECT_EQ(types[i], "IDAT") << i;
        EXPECT_EQ(types.back(), "IEND");
        EXPECT_EQ(chunks.back().data, "");
    }
}

TEST(PNGFile, DecodesToTheSamePixels)
{
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {5, 3}, {256, 3}, {300, 200}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const OwnedBitmap image{patternBitmap(width, height)};
        const DecodedPNG decoded = decodePNG(written(image.get()));
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.width, width);
        EXPECT_EQ(decoded.height, height);
        EXPECT_TRUE(decoded.pixels == bitmapBytes(image.get()));
    }
}

TEST(PNGFile, TheSameBitmapGivesTheSameBytes)
{
    const OwnedBitmap image{patternBitmap(300, 200)};
    const std::string first = written(image.get());
    EXPECT_EQ(written(image.get()), first);
    // A copy of the pixels in a block of its own, written later.
    const OwnedBitmap copy{Bitmap_create(300, 200)};
    // Three elements a pixel, 180000 in all.
    std::copy(image.get().data, image.get().data + 300 * 200 * 3, copy.get().data);
    EXPECT_EQ(written(copy.get()), first);
}

TEST(PNGFile, WritesAnImageWiderThanLibpngsDefaultLimit)
{
    // libpng refuses more than a million pixels a row unless told otherwise.
    const OwnedBitmap image{Bitmap_create(1000001, 1)};
    const std::vector<PNGChunk> chunks = pngChunks(written(image.get()));
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.front().data, header(1000001, 1));
    EXPECT_EQ(chunks.back().type, "IEND");
}

TEST(PNGFile, AFailedWriteIsFatalAndLibpngSaysNothing)
{
    const OwnedBitmap image{patternBitmap(5, 3)};
    // Unbuffered, so the first write libpng makes fails.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    // The fatal error is caught inside the capture, so a message libpng printed on the way would
    // land in err.
    const std::string err = capturedStderr(
        [&] { expectFatal([&] { PNGFile_writeBitmap(PNGFile{full}, image.get()); }, "Unable to write to file"); });
    std::fclose(full);
    EXPECT_EQ(err, "");
}
