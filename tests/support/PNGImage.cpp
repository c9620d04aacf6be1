/*
 * Takes PNG bytes apart in two independent ways: by walking the chunks and checking their CRCs
 * with zlib, and by having libpng decode the pixels. Neither throws for a malformed file; the
 * first marks it with a chunk, the second with an error text.
 */
#include "support/PNGImage.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace {

// The caller makes sure that four bytes exist from at on. The bytes 00 00 01 02 give 258.
uint32_t bigEndian(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; i++)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

std::vector<PNGChunk> pngChunks(const std::string& bytes)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    std::vector<PNGChunk> chunks;
    if (bytes.compare(0, 8, signature, 8) != 0)
        return {{"(broken)", ""}};
    size_t at = 8;
    // The bounds test subtracts from the size instead of adding to at, so a huge length cannot
    // overflow it; its first half keeps the second from wrapping below zero.
    while (at < bytes.size()) {
        // Length, type, data, CRC of type and data.
        if (bytes.size() - at < 12 || bytes.size() - at - 12 < bigEndian(bytes, at)) {
            chunks.push_back({"(broken)", ""});
            break;
        }
        const uint32_t length = bigEndian(bytes, at);
        const std::string typeAndData = bytes.substr(at + 4, 4 + length);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()),
                                static_cast<uInt>(typeAndData.size()));
        if (crc != bigEndian(bytes, at + 8 + length)) {
            chunks.push_back({"(broken)", ""});
            break;
        }
        chunks.push_back({typeAndData.substr(0, 4), typeAndData.substr(4)});
        // Length, type and CRC take four bytes each: a chunk at 8 with 13 bytes of data is
        // followed by one at 33.
        at += 12 + length;
    }
    return chunks;
}

std::vector<std::string> pngChunkTypes(const std::vector<PNGChunk>& chunks)
{
    std::vector<std::string> types;
    for (const PNGChunk& chunk : chunks)
        types.push_back(chunk.type);
    return types;
}

DecodedPNG decodePNG(const std::string& bytes)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    DecodedPNG decoded;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        decoded.error = image.message;
        return decoded;
    }
    // Must be set between the two calls: PNG_IMAGE_SIZE and the conversion done by the final read
    // both depend on it.
    image.format = PNG_FORMAT_RGB;
    decoded.pixels.assign(PNG_IMAGE_SIZE(image), '\0');
    if (png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr) == 0) {
        decoded.error = image.message;
        // Drops rows decoded before the failure, so an error comes with no pixels and a size of 0
        // by 0.
        decoded.pixels.clear();
        return decoded;
    }
    decoded.width = image.width;
    decoded.height = image.height;
    return decoded;
}
