// Fuzzes the scene text mesh2scene writes: meshes of any float corners and
// indices, placed as the options say. The text must read back whole; each
// triangle the tracer makes of its corners must be written with exactly the
// floats placed, and each one it stops on counted as left out.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh2scene/MeshScene.h"
#include "mesh2scene/MeshTestSupport.h"

namespace {

[[noreturn]] void disagree(const char* what)
{
    std::fprintf(stderr, "fuzz_mesh_scene: %s\n", what);
    std::abort();
}

bool isFinite(Vector v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

std::string triangleText(Vector a, Vector b, Vector c)
{
    return "triangle { " + MeshScene_vectorText(a) + ", " + MeshScene_vectorText(b) + ", " +
           MeshScene_vectorText(c) + " }\n";
}

}  // namespace

// Byte 0: the options (fit, flip z, a finish); byte 1: how many corners, 1 to
// 32; then 12 bytes of floats a corner; every further byte names a corner,
// three a triangle.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return -1;
    const uint8_t flags = data[0];
    const size_t cornerCount = data[1] % 32 + 1;
    if (size < 2 + 12 * cornerCount)
        return -1;
    Mesh mesh;
    for (size_t i = 0; i < cornerCount; ++i) {
        Vector v;
        std::memcpy(&v, data + 2 + 12 * i, sizeof v);
        mesh.corners.push_back(v);
    }
    for (size_t at = 2 + 12 * cornerCount; at + 2 < size; at += 3)
        for (int k = 0; k < 3; ++k)
            mesh.triangles.push_back(data[at + k] % cornerCount);
    mesh.parts.push_back({0, mesh.triangleCount(), std::nullopt});
    MeshSceneOptions options;
    options.fit = (flags & 1) != 0;
    options.flipZ = (flags & 2) != 0;
    if (flags & 4)
        options.reflection = 0.5f;

    const std::vector<Vector> placed = MeshScene_place(mesh, options);
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    MeshSceneCounts counts;
    MeshScene_writeTriangles(mesh, placed, options, out, counts);
    std::fclose(out);
    const std::string text(buffer, length);
    std::free(buffer);

    const SceneReadBack back = readScene("camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n" + text);
    if (back.syntaxError || !back.failures.empty())
        disagree("the written scene does not read back whole");
    if (back.corners.size() != 3 * counts.written)
        disagree("the scene holds another number of triangles than were written");
    uint64_t read = 0, degenerate = 0, notFinite = 0;
    for (uint64_t t = 0; t < mesh.triangleCount(); ++t) {
        const Vector a = placed[mesh.triangles[3 * t]];
        const Vector b = placed[mesh.triangles[3 * t + 1]];
        const Vector c = placed[mesh.triangles[3 * t + 2]];
        if (!isFinite(a) || !isFinite(b) || !isFinite(c)) {
            ++notFinite;
            continue;
        }
        if (!readScene(triangleText(a, b, c)).failures.empty()) {
            ++degenerate;
            continue;
        }
        for (const Vector corner : {a, b, c}) {
            if (read == back.corners.size())
                disagree("a triangle the tracer makes was left out");
            if (!sameVector(back.corners[read++], {corner.x + 0.0f, corner.y + 0.0f, corner.z + 0.0f}))
                disagree("a corner reads back as another float than was placed");
        }
    }
    if (degenerate != counts.degenerate || notFinite != counts.notFinite || read != back.corners.size())
        disagree("the triangles left out are not the ones the tracer stops on");
    return 0;
}
