// The import: every format through the library, triangulated, with the nodes'
// placements and the materials' colours, and every malformed file refused in
// one line, whatever the library does with it.
#include "mesh2scene/MeshImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mesh2scene/MeshTestSupport.h"
#include "support/Process.h"

namespace {

struct Imported {
    Mesh mesh;
    std::string failure;  // the MeshImportError's message, empty when read
};

Imported importBytes(const std::string& name, const std::string& bytes,
                     const ImportLimits& limits = MeshImport_limitsFor(1 << 20))
{
    TempDir directory;
    writeFile(directory.file(name), bytes);
    Imported imported;
    try {
        imported.mesh = MeshImport_read(directory.file(name), limits);
    } catch (const MeshImportError& e) {
        imported.failure = e.what();
    }
    return imported;
}

double area(Vector a, Vector b, Vector c)
{
    const double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

double totalArea(const Mesh& mesh)
{
    double sum = 0;
    for (size_t i = 0; i < mesh.triangles.size(); i += 3)
        sum += area(mesh.corners[mesh.triangles[i]], mesh.corners[mesh.triangles[i + 1]],
                    mesh.corners[mesh.triangles[i + 2]]);
    return sum;
}

// The triangles' corners, each triangle's sorted and the triangles sorted:
// what the import made, whatever order the library chose.
std::vector<std::vector<std::vector<float>>> triangleSet(const Mesh& mesh)
{
    std::vector<std::vector<std::vector<float>>> set;
    for (size_t i = 0; i < mesh.triangles.size(); i += 3) {
        std::vector<std::vector<float>> triangle;
        for (int k = 0; k < 3; ++k) {
            const Vector v = mesh.corners[mesh.triangles[i + k]];
            triangle.push_back({v.x, v.y, v.z});
        }
        std::sort(triangle.begin(), triangle.end());
        set.push_back(triangle);
    }
    std::sort(set.begin(), set.end());
    return set;
}

const char* const unitSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// ASCII text in UTF-16 behind its byte-order mark, as some Windows programs save it.
std::string utf16(const std::string& text, bool littleEndian)
{
    std::string bytes = littleEndian ? "\xff\xfe" : "\xfe\xff";
    for (const char c : text)
        bytes += littleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return bytes;
}

// A comb of three teeth on a bar, 5 wide and 4 high, as one face whose first
// corner lies at the foot of a gap: a fan from there would reach over the gaps.
const std::vector<std::pair<int, int>> combOutline = {{1, 1}, {2, 1}, {2, 4}, {3, 4}, {3, 1}, {4, 1},
                                                      {4, 4}, {5, 4}, {5, 0}, {0, 0}, {0, 4}, {1, 4}};

std::string combObj()
{
    std::string obj;
    for (const auto& [x, y] : combOutline)
        obj += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    obj += "f";
    for (size_t i = 1; i <= combOutline.size(); ++i)
        obj += " " + std::to_string(i);
    return obj + "\n";
}

// The shoelace formula over the outline.
double combArea()
{
    double twice = 0;
    for (size_t i = 0; i < combOutline.size(); ++i) {
        const auto [x0, y0] = combOutline[i];
        const auto [x1, y1] = combOutline[(i + 1) % combOutline.size()];
        twice += x0 * y1 - x1 * y0;
    }
    return std::fabs(twice) / 2;
}

}  // namespace

TEST(MeshImport, ReadsEveryFormatTriangulated)
{
    const Corners square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    struct Case {
        const char* name;
        std::string bytes;
        size_t triangles;
        double area;
    };
    const std::vector<Case> cases = {
        {"quads.obj", std::string(unitSquare) + "v 0 0 1\nv 1 0 1\nf 1 2 3 4\nf 1 2 6 5\n", 4, 2},
        {"forms.obj",
         std::string(unitSquare) + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
                                   "f 1/1/1 2/2/1 3/3/1\nf 1//1 3//1 4//1\nf -4/-3 -2/-1 -1/-1\n",
         3, 1.5},
        {"ascii.ply",
         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
         2, 1},
        {"binary.ply", binaryPly(square, {{0, 1, 2, 3}}), 2, 1},
        {"ascii.stl",
         "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
         "endsolid t\n",
         1, 0.5},
        {"binary.stl", binaryStl({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 2}}), 2, 1.5},
        {"mesh.off", "OFF\n4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n", 2, 1},
        {"comb.obj", combObj(), 10, combArea()},
        {"little.obj", utf16(std::string(unitSquare) + "f 1 2 3 4\n", true), 2, 1},
        {"big.obj", utf16(std::string(unitSquare) + "f 1 2 3 4\n", false), 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Imported imported = importBytes(c.name, c.bytes);
        ASSERT_EQ(imported.failure, "");
        EXPECT_EQ(imported.mesh.triangleCount(), c.triangles);
        // The library's triangles cover the polygons exactly, the concave comb too.
        EXPECT_NEAR(totalArea(imported.mesh), c.area, 1e-6);
        ASSERT_FALSE(imported.mesh.parts.empty());
        // None names a colour: the library's stand-in materials give none.
        for (const MeshPart& part : imported.mesh.parts)
            EXPECT_FALSE(part.color.has_value());
        EXPECT_EQ(imported.mesh.parts.back().firstTriangle + imported.mesh.parts.back().triangleCount,
                  imported.mesh.triangleCount());
    }
    EXPECT_EQ(combArea(), 14);

    // Negative indices count back from the corners read so far.
    const Imported relative = importBytes("relative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n"
                                                          "v 0 0 2\nv 1 0 2\nv 0 1 2\nf -3 -2 -1\nf 1 -2 -1\n");
    ASSERT_EQ(relative.failure, "");
    Mesh expected;
    expected.corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    expected.triangles = {0, 1, 2, 3, 4, 5, 0, 4, 5};
    EXPECT_EQ(triangleSet(relative.mesh), triangleSet(expected));
}

TEST(MeshImport, PlacesMeshesByTheirNodesAndTakesTheirColours)
{
    // Two nodes place one mesh of a glTF 2 file: as it is and moved along x.
    // The triangle (0,0,0) (1,0,0) (0,1,0) lies in the buffer, then its indices.
    const std::string gltf = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"mesh":0},{"mesh":0,"translation":[5,0,0]}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
"materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0.25,1]}}],
"buffers":[{"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=","byteLength":44}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","max":[1,1,0],"min":[0,0,0]},
{"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
    const Imported imported = importBytes("two.gltf", gltf);
    ASSERT_EQ(imported.failure, "");
    Mesh expected;
    expected.corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    expected.triangles = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(triangleSet(imported.mesh), triangleSet(expected));
    ASSERT_EQ(imported.mesh.parts.size(), 2u);
    for (const MeshPart& part : imported.mesh.parts) {
        ASSERT_TRUE(part.color.has_value());
        EXPECT_TRUE(sameVector(*part.color, {1, 0.5f, 0.25f}));
    }

    // An OBJ file's materials colour their faces; a model without one has none.
    TempDir directory;
    writeFile(directory.file("two.mtl"), "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    writeFile(directory.file("two.obj"), std::string("mtllib two.mtl\n") + unitSquare +
                                             "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 4\nf 1 2 4\n");
    const Mesh colored = MeshImport_read(directory.file("two.obj"));
    std::vector<std::pair<uint64_t, std::vector<float>>> parts;
    for (const MeshPart& part : colored.parts) {
        ASSERT_TRUE(part.color.has_value());
        parts.push_back({part.triangleCount, {part.color->x, part.color->y, part.color->z}});
    }
    std::sort(parts.begin(), parts.end());
    const std::vector<std::pair<uint64_t, std::vector<float>>> expectedParts = {{1, {1, 0, 0}}, {2, {0, 0, 1}}};
    EXPECT_EQ(parts, expectedParts);

    const Imported plain = importBytes("plain.obj", std::string(unitSquare) + "f 1 2 3\n");
    ASSERT_EQ(plain.mesh.parts.size(), 1u);
    EXPECT_FALSE(plain.mesh.parts[0].color.has_value());
}

TEST(MeshImport, RefusesMalformedFilesInOneLineWithoutHangingOrCrashing)
{
    const Corners triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::string ply = binaryPly(triangle, {{0, 1, 2}});
    const std::string stl = binaryStl(triangle);
    // A byte slipped in before the third corner: the face's count and
    // indices shift, and the library's triangulation fails its own assertion.
    std::string garbled = ply;
    garbled.insert(ply.find("end_header\n") + 11 + 24, " ");
    std::string hugeCount = ply;
    hugeCount.replace(hugeCount.find("vertex 3"), 8, "vertex 1000000000");
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919 + 13) % 251);

    // The sanitizers' shadow memory leaves no room for a limit on the address
    // space, so there the limit on processor time stops the same file.
#if defined(__SANITIZE_ADDRESS__)
    const std::string outOfMemory = "the import library did not finish within 1 second of processor time";
#else
    const std::string outOfMemory =
        "out of memory: the import library asked for more than 1024 MB, more than a file of this size needs";
#endif
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        std::string failure;  // empty: the library's own reason
    };
    const std::vector<Case> cases = {
        {"empty", "empty.obj", "", ""},
        {"empty", "empty.ply", "", ""},
        {"empty", "empty.stl", "", ""},
        {"truncated corners", "cut.stl", stl.substr(0, stl.size() - 20), ""},
        {"truncated faces", "cut.ply", ply.substr(0, ply.size() - 6), ""},
        {"truncated header, on which the library loops", "header.ply", ply.substr(0, ply.find("end_header") + 8),
         "the import library did not finish within 1 second of processor time"},
        {"garbled", "garbled.ply", garbled, "the import library crashed reading it (Aborted)"},
        {"garbage", "garbage.obj", garbage, ""},
        {"garbage", "garbage.ply", "ply\n" + garbage, ""},
        {"wrong extension", "model.stl", std::string(unitSquare) + "f 1 2 3\n", ""},
        {"an unknown format", "model.gltf", "{}", ""},
        {"a count the file cannot hold", "huge.ply", hugeCount, outOfMemory},
        {"no faces", "points.obj", std::string(unitSquare) + "p 1 2\nl 1 2\n", ""},
        {"an index beyond the corners", "beyond.obj", std::string(unitSquare) + "f 1 2 9\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.name);
        const Imported imported = importBytes(c.name, c.bytes, {1, 1024ull << 20});
        EXPECT_FALSE(imported.failure.empty());
        EXPECT_EQ(imported.failure.find('\n'), std::string::npos) << imported.failure;
        if (!c.failure.empty()) {
            EXPECT_EQ(imported.failure, c.failure);
        }
        EXPECT_EQ(imported.mesh.triangleCount(), 0u);
    }

    TempDir directory;
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {directory.file("missing.obj"), "No such file or directory"}, {directory.path(), "Is a directory"}}) {
        try {
            MeshImport_read(path);
            ADD_FAILURE() << path << " was read";
        } catch (const MeshImportError& e) {
            EXPECT_EQ(std::string(e.what()), reason);
        }
    }
}
