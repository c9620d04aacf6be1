// The chain against the plain nesting of its levels: the innermost colour
// passed out through every level in turn, nothing folded, merged or skipped.
#include "render/MirrorChain.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

#include "render/ColorArithmetic.h"

namespace {

Color nested(const std::vector<MirrorLevel>& levels, std::size_t count, Color innermost)
{
    Color color = innermost;
    for (std::size_t i = count; i-- > 0;)
        color = Color_saturatedSum(Color_scale(color, levels[i].reflection), levels[i].diffuseColor);
    return color;
}

Color randomColor(std::mt19937& random, int highest = 255)
{
    std::uniform_int_distribution<int> channel(0, highest);
    return {static_cast<unsigned char>(channel(random)), static_cast<unsigned char>(channel(random)),
            static_cast<unsigned char>(channel(random))};
}

// What may come back into the innermost level: the extremes and a few others.
std::vector<Color> innermostColors(std::mt19937& random)
{
    std::vector<Color> colors = {{0, 0, 0}, {255, 255, 255}, {1, 128, 254}};
    for (int i = 0; i < 5; i++)
        colors.push_back(randomColor(random));
    return colors;
}

// How random levels are drawn: 30% full mirrors, 10% pass-through levels,
// the rest partial mirrors or, with nothingShare, levels that let nothing
// through (0, a factor too small to keep 255 above 1, negative, NaN).
struct LevelMix {
    float lowestPartial, partialRange;  // a partial mirror's reflection: lowestPartial + partialRange u
    float blackShare;                   // of the diffuse colours; the others have channels up to brightest
    int brightest;
    float nothingShare;
};

// Every kind of level: dimming, amplifying, full, pass-through, nothing.
constexpr LevelMix anyLevel{0.5f, 0.7f, 0.4f, 40, 0.03f};
// Levels that keep a long chain from settling: mirrors near full, some
// dimming and some amplifying, with faint diffuse colours.
constexpr LevelMix nearlyFullLevel{0.97f, 0.06f, 0.7f, 1, 0.0f};

MirrorLevel randomLevel(std::mt19937& random, LevelMix mix)
{
    std::uniform_real_distribution<float> unit(0, 1);
    const float kind = unit(random);
    const Color diffuse = unit(random) < mix.blackShare ? Color{0, 0, 0} : randomColor(random, mix.brightest);
    if (kind < 0.3f)
        return {1.0f, diffuse};
    if (kind < 0.4f)
        return {1.0f, {0, 0, 0}};
    if (kind < 1.0f - mix.nothingShare)
        return {mix.lowestPartial + mix.partialRange * unit(random), diffuse};
    const float nothing[] = {0.0f, 0.003f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    return {nothing[static_cast<int>(4 * unit(random)) % 4], diffuse};
}

struct ChainCase {
    const char* name;
    int length;
    std::function<MirrorLevel(std::mt19937&, int)> level;  // the level at an index
    int settledBy;  // pushes after which the chain must be settled; 0: never settled; -1: either
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class MirrorChainNesting : public testing::TestWithParam<ChainCase> {};

// After every push: the same colour as the nesting for every innermost
// colour; settled, and from then on, only once the nesting's colour no longer
// depends on it.
TEST_P(MirrorChainNesting, ResolvesAsTheNestedLevels)
{
    const ChainCase& c = GetParam();
    for (uint32_t seed = 1; seed <= 4; seed++) {
        std::mt19937 random(seed);
        std::vector<MirrorLevel> levels;
        MirrorChain chain;
        const std::vector<Color> innermost = innermostColors(random);
        int settledAt = 0;
        for (int i = 0; i < c.length; i++) {
            levels.push_back(c.level(random, i));
            chain.push(levels.back());
            const int count = i + 1;
            for (Color x : innermost)
                ASSERT_EQ(chain.resolve(x), nested(levels, levels.size(), x))
                    << "seed " << seed << ", " << count << " levels";
            if (settledAt > 0) {
                ASSERT_TRUE(chain.isSettled()) << "seed " << seed << ", " << count << " levels";
            } else if (chain.isSettled()) {
                settledAt = count;
                for (int v = 0; v < 256; v++) {
                    const auto value = static_cast<unsigned char>(v);
                    ASSERT_EQ(nested(levels, levels.size(), {value, value, value}),
                              nested(levels, levels.size(), innermost[0]))
                        << "seed " << seed << ", settled after " << count << " levels";
                }
            }
        }
        if (c.settledBy == 0) {
            EXPECT_EQ(settledAt, 0) << "seed " << seed;
        } else if (c.settledBy > 0) {
            EXPECT_TRUE(settledAt > 0 && settledAt <= c.settledBy) << "seed " << seed << ": " << settledAt;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chains, MirrorChainNesting,
    testing::Values(
        ChainCase{"RandomLevels", 40, [](std::mt19937& random, int) { return randomLevel(random, anyLevel); }, -1},
        // Past the buffer of 64 levels several times over.
        ChainCase{"RandomLevelsBeyondTheBuffer", 300,
                  [](std::mt19937& random, int) { return randomLevel(random, nearlyFullLevel); }, 0},
        // Doubling after halving drops the lowest bit once and keeps the rest:
        // the folded tables never become constant.
        ChainCase{"NeverSettling", 300,
                  [](std::mt19937&, int i) { return MirrorLevel{i % 2 == 0 ? 2.0f : 0.5f, {0, 0, 0}}; }, 0},
        // Dimming mirrors: the colour stops depending on what comes back after
        // a dozen levels or so, long before the buffer is full.
        ChainCase{"SettlingEarly", 150,
                  [](std::mt19937& random, int) { return MirrorLevel{0.5f, randomColor(random, 3)}; }, 20},
        // Full mirrors in a row merge into one level; their diffuse colours add up
        // and saturate.
        ChainCase{"FullMirrors", 500,
                  [](std::mt19937& random, int) { return MirrorLevel{1.0f, randomColor(random, 2)}; }, -1},
        ChainCase{"FullMirrorsBetweenOthers", 300,
                  [](std::mt19937& random, int i) {
                      return MirrorLevel{i % 7 == 3 ? 1.1f : 1.0f, randomColor(random, 1)};
                  },
                  -1},
        // Pass-through levels between partial ones are left out.
        ChainCase{"PassThroughLevels", 300,
                  [](std::mt19937& random, int i) {
                      return i % 3 == 0 ? MirrorLevel{0.9f, randomColor(random, 20)} : MirrorLevel{1.0f, {0, 0, 0}};
                  },
                  -1}),
    [](const testing::TestParamInfo<ChainCase>& param) { return param.param.name; });

// A level in the chain's own arithmetic shows what the colour arithmetic
// makes of every channel, at the reflections where it changes form: below
// and at 2^-8, where nothing but 0 comes through, about 1, where full mirrors
// merge, about 256, above which every channel but 0 saturates, and beyond.
TEST(MirrorChain, ALevelShowsWhatTheColourArithmeticGives)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const float reflections[] = {std::nextafter(0x1p-8f, 0.0f), 0x1p-8f, 1.0f / 255.0f, 0.004f, 0.5f, 0.88f,
                                 std::nextafter(1.0f, 0.0f), 1.0f, std::nextafter(1.0f, 2.0f), 1.5f, 255.5f,
                                 std::nextafter(256.0f, 0.0f), 256.0f, 257.0f, 1e30f, infinity,
                                 std::numeric_limits<float>::quiet_NaN(), -0.0f, -1.0f, 1e-40f};
    for (float reflection : reflections) {
        for (int diffuse : {0, 1, 128, 254, 255}) {
            const auto d = static_cast<unsigned char>(diffuse);
            const std::vector<MirrorLevel> levels = {{0.75f, {3, 2, 1}}, {reflection, {d, 0, d}}};
            MirrorChain chain;
            chain.push(levels[0]);
            chain.push(levels[1]);
            for (int v = 0; v < 256; v++) {
                const auto value = static_cast<unsigned char>(v);
                const Color innermost{value, static_cast<unsigned char>(255 - v), value};
                ASSERT_EQ(chain.resolve(innermost), nested(levels, 2, innermost))
                    << "reflection " << reflection << ", diffuse " << diffuse << ", coming back " << v;
            }
        }
    }
}

// The levels after which the nesting no longer depends on what comes back.
int settlingLength(const std::vector<MirrorLevel>& levels)
{
    for (std::size_t count = 1; count <= levels.size(); count++) {
        bool constant = true;
        const Color first = nested(levels, count, {0, 0, 0});
        for (int v = 1; v < 256 && constant; v++) {
            const auto value = static_cast<unsigned char>(v);
            constant = nested(levels, count, {value, value, value}) == first;
        }
        if (constant)
            return static_cast<int>(count);
    }
    return 0;
}

// A chain of partial mirrors is found settled within two levels of the level
// after which its colour stopped depending on what comes back: the levels lit
// for nothing in the meantime are few.
TEST(MirrorChain, SettlingIsFoundSoonAfterItHappens)
{
    std::mt19937 random(8);
    std::uniform_real_distribution<float> reflection(0.5f, 0.95f);
    int later = 0;
    for (int n = 0; n < 300; n++) {
        std::vector<MirrorLevel> levels;
        for (int i = 0; i < 80; i++)
            levels.push_back({reflection(random), randomColor(random, 40)});
        const int settles = settlingLength(levels);
        ASSERT_GT(settles, 0);
        MirrorChain chain;
        int found = 0;
        for (int i = 0; i < 80 && found == 0; i++) {
            chain.push(levels[static_cast<std::size_t>(i)]);
            if (chain.isSettled())
                found = i + 1;
        }
        ASSERT_GE(found, settles) << n;
        EXPECT_LE(found, settles + 2) << n;
        later += found - settles;
    }
    // Mostly at once.
    EXPECT_LT(later, 60);
}

TEST(MirrorChain, AnEmptyChainShowsWhatComesBack)
{
    MirrorChain chain;
    EXPECT_FALSE(chain.isSettled());
    EXPECT_EQ(chain.resolve({12, 34, 56}), (Color{12, 34, 56}));
}

TEST(MirrorChain, ALevelThatLetsNothingThroughSettlesTheChain)
{
    for (float reflection : {0.0f, 0.003f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        MirrorChain chain;
        chain.push({0.5f, {10, 20, 30}});
        EXPECT_FALSE(chain.isSettled());
        chain.push({reflection, {100, 40, 2}});
        EXPECT_TRUE(chain.isSettled()) << reflection;
        // The outer level halves the inner one's diffuse colour and adds its own.
        EXPECT_EQ(chain.resolve({255, 255, 255}), (Color{60, 40, 31})) << reflection;
        chain.push({1.0f, {200, 200, 200}});
        EXPECT_EQ(chain.resolve({0, 0, 0}), (Color{60, 40, 31})) << reflection;
    }
}

// 255 times 0.004 is 1.02: such a level still lets a bright colour through.
TEST(MirrorChain, AFaintLevelIsNotNothing)
{
    MirrorChain chain;
    chain.push({0.004f, {0, 0, 0}});
    EXPECT_FALSE(chain.isSettled());
    EXPECT_EQ(chain.resolve({255, 200, 0}), (Color{1, 0, 0}));
}

TEST(MirrorChain, LongChainsOfFullMirrorsSaturate)
{
    MirrorChain chain;
    std::vector<MirrorLevel> levels;
    for (int i = 0; i < 100000; i++) {
        levels.push_back({1.0f, {static_cast<unsigned char>(i % 2), 0, static_cast<unsigned char>(i == 0)}});
        chain.push(levels.back());
    }
    EXPECT_EQ(chain.resolve({0, 7, 0}), nested(levels, levels.size(), {0, 7, 0}));
    EXPECT_EQ(chain.resolve({0, 7, 0}), (Color{255, 7, 1}));
}

}  // namespace
