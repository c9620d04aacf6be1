// The scene text of a mesh: read back by the tracer's own parser, every
// corner is the float placed, and exactly the triangles the tracer would
// stop on are missing.
#include "mesh2scene/MeshScene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh2scene/MeshTestSupport.h"
#include "support/Floats.h"

namespace {

struct Written {
    std::string text;
    MeshSceneCounts counts;
    std::vector<Vector> placed;
};

Written write(const Mesh& mesh, const MeshSceneOptions& options = {})
{
    Written w;
    w.placed = MeshScene_place(mesh, options);
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(MeshScene_writeTriangles(mesh, w.placed, options, out, w.counts));
    std::fclose(out);
    w.text.assign(buffer, size);
    std::free(buffer);
    return w;
}

// One part, no colour, a triangle for every three corners.
Mesh soup(const Corners& corners)
{
    Mesh mesh;
    mesh.corners = corners;
    for (uint32_t i = 0; i < corners.size(); ++i)
        mesh.triangles.push_back(i);
    mesh.parts.push_back({0, mesh.triangleCount(), std::nullopt});
    return mesh;
}

Vector withoutNegativeZero(Vector v)
{
    return {v.x + 0.0f, v.y + 0.0f, v.z + 0.0f};
}

}  // namespace

TEST(MeshScene, EveryCornerReadsBackAsTheFloatPlaced)
{
    // Floats of every magnitude, drawn by their bits, after the edges of the range.
    const std::vector<float> values = finiteFloatsByBits(
        {0.0f, -0.0f, 1.0f / 3, 0.1f, FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 16777217.0f, 1e-30f, 123456.789f,
         -2.5e-7f},
        9 * 400, 23);
    Corners corners;
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        corners.push_back({values[i], values[i + 1], values[i + 2]});
    MeshSceneOptions keep;
    keep.fit = false;
    const Written w = write(soup(corners), keep);

    const SceneReadBack back = readScene("camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n" + w.text);
    EXPECT_FALSE(back.syntaxError);
    EXPECT_EQ(back.failures, std::vector<std::string>{});
    // Written and left out are the triangles there are; most random ones are fine.
    EXPECT_EQ(w.counts.written + w.counts.degenerate, corners.size() / 3);
    EXPECT_GT(w.counts.written, corners.size() / 6);
    EXPECT_EQ(triangleLines(w.text), static_cast<int>(w.counts.written));

    // The corners read back, triangle by triangle, are the floats placed.
    Mesh written;
    for (size_t t = 0, read = 0; t < corners.size() / 3; ++t) {
        const SceneReadBack one = readScene("triangle { " + MeshScene_vectorText(corners[3 * t]) + ", " +
                                            MeshScene_vectorText(corners[3 * t + 1]) + ", " +
                                            MeshScene_vectorText(corners[3 * t + 2]) + " }\n");
        if (!one.failures.empty())
            continue;
        ASSERT_LT(read + 2, back.corners.size());
        for (int k = 0; k < 3; ++k, ++read)
            EXPECT_TRUE(sameVector(back.corners[read], withoutNegativeZero(corners[3 * t + k])))
                << "triangle " << t << " corner " << k;
    }
}

TEST(MeshScene, LeavesOutExactlyTheTrianglesTheTracerStopsOn)
{
    // Pairs on either side of the tracer's float arithmetic: corners that
    // coincide once rounded to float, a cross product whose squares
    // underflow, one whose length overflows so that the normal is 0; and
    // corners that are not numbers at all.
    struct Case {
        const char* what;
        Corners corners;
        bool degenerate;
        bool finite;
    };
    const float nan = std::nanf("");
    const std::vector<Case> cases = {
        {"corners one float step apart", {{1, 1, 1}, {1.00000012f, 1, 1}, {1, 2, 1}}, false, true},
        {"corners the same float", {{1, 1, 1}, {1.00000005f, 1, 1}, {1, 2, 1}}, true, true},
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, true, true},
        {"tiny edges", {{0, 0, 0}, {3e-9f, 1e-9f, 0}, {3e-9f, 2e-9f, 0}}, false, true},
        {"tiny, nearly parallel edges", {{0, 0, 0}, {3e-9f, 1e-9f, 0}, {6.0000005e-9f, 2e-9f, 0}}, true, true},
        {"sides of 4e9", {{0, 0, 0}, {4e9f, 0, 0}, {0, 4e9f, 0}}, false, true},
        {"sides of 5e9", {{0, 0, 0}, {5e9f, 0, 0}, {0, 5e9f, 0}}, true, true},
        {"a corner not a number", {{0, 0, 0}, {1, 0, 0}, {0, nan, 0}}, false, false},
        {"a corner at infinity", {{0, 0, 0}, {1, 0, 0}, {0, 0, INFINITY}}, false, false},
    };
    MeshSceneOptions keep;
    keep.fit = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Written w = write(soup(c.corners), keep);
        EXPECT_EQ(w.counts.degenerate, c.degenerate ? 1u : 0u);
        EXPECT_EQ(w.counts.notFinite, c.finite ? 0u : 1u);
        EXPECT_EQ(w.counts.written, c.degenerate || !c.finite ? 0u : 1u);
        EXPECT_EQ(triangleLines(w.text), static_cast<int>(w.counts.written));
        if (!c.finite)
            continue;
        // The tracer agrees: it stops with "0" on exactly the ones left out.
        const SceneReadBack back = readScene("triangle { " + MeshScene_vectorText(c.corners[0]) + ", " +
                                             MeshScene_vectorText(c.corners[1]) + ", " +
                                             MeshScene_vectorText(c.corners[2]) + " }\n");
        EXPECT_EQ(back.failures, c.degenerate ? std::vector<std::string>{"0"} : std::vector<std::string>{});
    }
}

TEST(MeshScene, FitsKeepsAndFlipsTheCornersTheTrianglesUse)
{
    Mesh mesh = soup({{1, 2, 3}, {5, 2, 3}, {5, 4, 3.5f}});
    // A corner no triangle uses, and one out of reach, take no part in the fit.
    mesh.corners.push_back({1000, 1000, 1000});
    mesh.corners.push_back({0, 0, NAN});
    mesh.triangles.insert(mesh.triangles.end(), {0, 1, 4});
    mesh.parts[0].triangleCount = 2;

    struct Case {
        const char* what;
        bool fit;
        bool flipZ;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"fitted: centred, the largest side 2", true, false,
         "triangle { <-1, -0.5, -0.125>, <1, -0.5, -0.125>, <1, 0.5, 0.125> }\n"},
        {"flipped after the fit", true, true, "triangle { <-1, -0.5, 0.125>, <1, -0.5, 0.125>, <1, 0.5, -0.125> }\n"},
        {"kept", false, false, "triangle { <1, 2, 3>, <5, 2, 3>, <5, 4, 3.5> }\n"},
        {"kept and flipped", false, true, "triangle { <1, 2, -3>, <5, 2, -3>, <5, 4, -3.5> }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshSceneOptions options;
        options.fit = c.fit;
        options.flipZ = c.flipZ;
        const Written w = write(mesh, options);
        EXPECT_EQ(w.text, c.line);
        EXPECT_EQ(w.counts.notFinite, 1u);
        EXPECT_TRUE(std::isnan(w.placed[3].x)) << "unused corners have no place";
    }

    // A model of one point is moved to the origin, not scaled.
    const Written point = write(soup({{3, 3, 3}, {3, 3, 3}, {3, 3, 3}}));
    EXPECT_TRUE(sameVector(point.placed[0], {0, 0, 0}));
    EXPECT_EQ(point.counts.degenerate, 1u);
}

TEST(MeshScene, WritesEachPartsColourOrTheOneGivenAndTheFinish)
{
    Mesh mesh = soup({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}});
    mesh.parts = {{0, 1, Vector{1, 0.5f, 0}}, {1, 1, Vector{2, -1, 0.25f}}, {2, 1, std::nullopt}};
    MeshSceneOptions keep;
    keep.fit = false;
    EXPECT_EQ(write(mesh, keep).text,
              "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> pigment { color rgb <1, 0.5, 0> } }\n"
              "triangle { <0, 0, 1>, <1, 0, 1>, <0, 1, 1> pigment { color rgb <1, 0, 0.25> } }\n"
              "triangle { <0, 0, 2>, <1, 0, 2>, <0, 1, 2> }\n");

    MeshSceneOptions given = keep;
    given.color = Vector{0.2f, 0.3f, 0.4f};
    given.reflection = 0.25f;
    mesh.parts.resize(1);
    mesh.parts[0].triangleCount = 3;
    const std::string modifiers = " pigment { color rgb <0.2, 0.3, 0.4> } finish { reflection 0.25 } }\n";
    EXPECT_EQ(write(mesh, given).text, "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0>" + modifiers +
                                           "triangle { <0, 0, 1>, <1, 0, 1>, <0, 1, 1>" + modifiers +
                                           "triangle { <0, 0, 2>, <1, 0, 2>, <0, 1, 2>" + modifiers);
    // Without --color the part's own; a diffuse given comes before the reflection.
    given.color.reset();
    given.diffuse = 0.8f;
    const std::string own = " pigment { color rgb <1, 0.5, 0> } finish { diffuse 0.8 reflection 0.25 } }\n";
    EXPECT_EQ(write(mesh, given).text, "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0>" + own +
                                           "triangle { <0, 0, 1>, <1, 0, 1>, <0, 1, 1>" + own +
                                           "triangle { <0, 0, 2>, <1, 0, 2>, <0, 1, 2>" + own);
}
