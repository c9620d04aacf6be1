// A framed scene renders as it is: the whole model inside the picture with a
// margin, filling most of it, and lit, from every named side.
#include "mesh2scene/MeshFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mesh2scene/MeshScene.h"
#include "mesh2scene/MeshTestSupport.h"
#include "scene/Baseparse.h"
#include "support/Render.h"

namespace {

constexpr int32_t width = MeshFrame_width / 4;
constexpr int32_t height = MeshFrame_height / 4;

// The twelve triangles of the box from low to high.
void addBox(Mesh& mesh, Vector low, Vector high)
{
    const uint32_t first = static_cast<uint32_t>(mesh.corners.size());
    for (int i = 0; i < 8; ++i)
        mesh.corners.push_back({i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        mesh.triangles.insert(mesh.triangles.end(),
                              {first + f[0], first + f[1], first + f[2], first + f[0], first + f[2], first + f[3]});
    mesh.parts = {{0, mesh.triangleCount(), Vector{0.9f, 0.3f, 0.2f}}};
}

std::string trianglesText(const Mesh& mesh, const std::vector<Vector>& placed)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    MeshSceneCounts counts;
    MeshScene_writeTriangles(mesh, placed, {}, out, counts);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

Rendered render(const std::string& scene, int quick)
{
    Scene_reset();
    const WorldHandle world = worldFromScene(
        scene, Parameters_create(MeshFrame_zoom, MeshFrame_viewWidth, MeshFrame_viewHeight, width, height));
    Rendered rendered = renderWorld(world.get(), width, height, 5, quick);
    Scene_reset();
    return rendered;
}

}  // namespace

TEST(MeshFrame, ShowsTheWholeModelLitWithAMarginFromEverySide)
{
    Mesh tower;  // tall and thin, on a broad foot off to one side
    addBox(tower, {0, 0, 0}, {1, 6, 1});
    addBox(tower, {-3, 0, -1}, {2, 0.5f, 2});
    Mesh bar;  // long along x
    addBox(bar, {-10, 0, 0}, {10, 1, 1});
    Mesh slab;  // flat, seen edge-on from the sides
    addBox(slab, {0, 0, 0}, {4, 0.2f, 3});

    struct Case {
        const char* what;
        const Mesh& mesh;
        MeshView view;
        bool floor;
    };
    const std::vector<Case> cases = {
        {"tower, three-quarter, on a floor", tower, MeshView::THREE_QUARTER, true},
        {"tower from the front", tower, MeshView::FRONT, false},
        {"tower from the top", tower, MeshView::TOP, true},
        {"bar, three-quarter", bar, MeshView::THREE_QUARTER, false},
        {"bar from the left, end on", bar, MeshView::LEFT, true},
        {"slab from the right", slab, MeshView::RIGHT, true},
        {"slab from the back", slab, MeshView::BACK, false},
        {"slab from the bottom", slab, MeshView::BOTTOM, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Vector> placed = MeshScene_place(c.mesh, {});
        const std::string setting = MeshFrame_sceneText(MeshFrame_fit(placed, c.view), c.floor);
        const std::string scene = setting + trianglesText(c.mesh, placed);
        // Lit from the eye without shadows, the model's pixels are the ones
        // that differ from the setting alone, the floor and the background.
        const Rendered model = render(scene, 1);
        const Rendered empty = render(setting, 1);
        const Rendered lit = render(scene, 0);
        ASSERT_EQ(model.fatal + empty.fatal + lit.fatal, "");
        int left = width, right = -1, top = height, bottom = -1, pixels = 0, dark = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const size_t at = 3 * (static_cast<size_t>(y) * width + x);
                if (model.pixels.compare(at, 3, empty.pixels, at, 3) == 0)
                    continue;
                ++pixels;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                const int brightness = static_cast<unsigned char>(lit.pixels[at]) +
                                       static_cast<unsigned char>(lit.pixels[at + 1]) +
                                       static_cast<unsigned char>(lit.pixels[at + 2]);
                dark += brightness < 60;
            }
        }
        ASSERT_GT(pixels, 0);
        // Nothing of the model on the border, and it fills most of one side.
        EXPECT_GT(left, 0);
        EXPECT_GT(top, 0);
        EXPECT_LT(right, width - 1);
        EXPECT_LT(bottom, height - 1);
        EXPECT_GT(std::max(double(right - left + 1) / width, double(bottom - top + 1) / height), 0.8);
        // Centred: the margins on either side differ by a few pixels at most.
        EXPECT_NEAR(left, width - 1 - right, width / 20 + 1);
        EXPECT_NEAR(top, height - 1 - bottom, height / 20 + 1);
        // The side seen is lit: hardly a pixel of it black.
        EXPECT_LT(dark, pixels / 20) << dark << " of " << pixels;
    }
}

TEST(MeshFrame, NamesItsViewsAndTheTracerOptions)
{
    for (const char* name : {"three-quarter", "front", "back", "left", "right", "top", "bottom"})
        EXPECT_TRUE(MeshView_named(name).has_value()) << name;
    EXPECT_FALSE(MeshView_named("Front").has_value());
    EXPECT_FALSE(MeshView_named("").has_value());
    EXPECT_EQ(MeshFrame_tracerOptions(), "-x 640 -y 480 -w 4 -h 3 -z 4");
}
