// Helpers shared by the scene-model tests: an image whose every texel names
// its own column and row, hit comparisons, case names and values, expectFatal.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/HitData.h"
#include "geometry/Pigment.h"
#include "geometry/Ray.h"
#include "support/Fatal.h"

// Texel (x, y) has the colour (x, y, 77), so a looked-up colour tells where it came from.
class TestImage {
public:
    TestImage(uint32_t width, uint32_t height) : pixels_(width * height * 3)
    {
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                unsigned char* pixel = &pixels_[(y * width + x) * 3];
                pixel[0] = static_cast<unsigned char>(x);
                pixel[1] = static_cast<unsigned char>(y);
                pixel[2] = 77;
            }
        bitmap_ = {width, height, pixels_.data()};
    }

    Pigment pigment() const { return Pigment_createBitmap(bitmap_); }

    static Color texel(uint32_t x, uint32_t y)
    {
        return {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 77};
    }

private:
    std::vector<unsigned char> pixels_;
    Bitmap bitmap_;
};

// Names a parameterised case after the words of its name field: their
// letters and digits, each word capitalised.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        std::string name;
        bool wordStart = true;
        for (const char* p = info.param.name; *p != '\0'; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (std::isalnum(c))
                name += static_cast<char>(wordStart ? std::toupper(c) : c);
            wordStart = !std::isalnum(c);
        }
        return name;
    }
};

// Values as the printers of parameterised cases show them.
inline std::string describe(Vector v)
{
    std::ostringstream text;
    text << '(' << v.x << ", " << v.y << ", " << v.z << ')';
    return text.str();
}

inline std::string describe(Ray ray)
{
    return "ray from " + describe(ray.origin) + " along " + describe(ray.direction);
}

// An expected result: "miss", or the distance and the normal of the hit.
inline std::string describeHit(int32_t hit, float distance, Vector normal)
{
    if (!hit)
        return "miss";
    std::ostringstream text;
    text << "hit at " << distance << ", normal " << describe(normal);
    return text.str();
}

// Two results agree: the same hit flag and, for a hit, the same bits.
inline void expectSameHit(const HitData& actual, const HitData& expected)
{
    ASSERT_EQ(actual.hit, expected.hit);
    if (!expected.hit)
        return;
    EXPECT_EQ(actual.distance, expected.distance);
    EXPECT_EQ(actual.normal, expected.normal);
    EXPECT_EQ(actual.color, expected.color);
}
