// PNG files as the tests look at them: their chunks in order, and the pixels
// libpng decodes from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PNGChunk {
    std::string type;  // "IHDR", "IDAT", ...
    std::string data;
};

// The chunks after the signature, in file order; a missing signature, a chunk
// running past the end or a wrong CRC gives a last chunk of type "(broken)".
std::vector<PNGChunk> pngChunks(const std::string& bytes);
// The chunks' types, in their order.
std::vector<std::string> pngChunkTypes(const std::vector<PNGChunk>& chunks);

struct DecodedPNG {
    std::string error;  // libpng's message, empty when decoded
    uint32_t width = 0;
    uint32_t height = 0;
    std::string pixels;  // 8-bit red, green, blue per pixel, row 0 first
};

DecodedPNG decodePNG(const std::string& bytes);
