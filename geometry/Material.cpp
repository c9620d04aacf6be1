/*
 * Compares and hashes materials through one shared form of four words, so materials that compare
 * equal also hash equal. Images count by size and pixel address, not by pixel content, and
 * coefficients by their bits, so 0.0 and -0.0 differ.
 */
#include "geometry/Material.h"

#include <bit>

namespace {

// The words that tell two materials apart, unused ones 0.
struct MaterialWords {
    uint64_t word[4];
};

MaterialWords Material_words(const Material& material)
{
    const Pigment pigment = material.pigment;
    MaterialWords words{};
    words.word[0] = static_cast<uint64_t>(static_cast<uint32_t>(Pigment_type(pigment)));
    if (Pigment_type(pigment) == PIGMENT_COLOR) {
        const Color color = Pigment_color(pigment);
        // Red 1, green 2, blue 3 give 0x030201; word 2 stays 0 for a colour.
        words.word[1] = uint64_t{color.red} | uint64_t{color.green} << 8 | uint64_t{color.blue} << 16;
    } else {
        const Bitmap image = Pigment_bitmap(pigment);
        words.word[1] = uint64_t{image.width} | uint64_t{image.height} << 32;
        words.word[2] = reinterpret_cast<uintptr_t>(image.data);
    }
    words.word[3] = uint64_t{std::bit_cast<uint32_t>(material.reflection)} |
                    uint64_t{std::bit_cast<uint32_t>(material.diffuse)} << 32;
    return words;
}

}  // namespace

bool Material_equal(const Material& a, const Material& b)
{
    const MaterialWords x = Material_words(a);
    const MaterialWords y = Material_words(b);
    for (int k = 0; k < 4; ++k)
        if (x.word[k] != y.word[k])
            return false;
    return true;
}

uint64_t Material_hash(const Material& material)
{
    // Each word mixed in with a multiply and a shift, as in splitmix64.
    uint64_t hash = 0x9e3779b97f4a7c15u;
    for (const uint64_t word : Material_words(material).word) {
        hash = (hash ^ word) * 0xbf58476d1ce4e5b9u;
        // A multiply carries changes only upwards, so the shift brings the high bits back down.
        hash ^= hash >> 31;
    }
    return hash;
}
