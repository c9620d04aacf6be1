/*
 * Gives a mesh's corners their places in the scene and writes its triangles as text.
 * MeshScene_place returns a vector indexed like the mesh's corners, in which NaN marks a corner
 * without a place; MeshScene_writeTriangles takes that same vector and skips triangles touching
 * such a corner. The remaining triangles are tried on the tracer's own plane construction before
 * they are written. Text is gathered in a buffer, and the text of a corner shared by several
 * triangles is made once.
 */
#include "mesh2scene/MeshScene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/Error.h"
#include "geometry/Pigment.h"
#include "geometry/Triangle.h"
#include "scene/SceneNumber.h"

namespace {

constexpr uint64_t progressStep = 1 << 16;
constexpr size_t flushSize = 1 << 18;

bool isFinite(Vector v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Appends the vector's text; -0 is written as 0.
void appendVector(std::string& text, Vector v)
{
    char number[SceneNumber_maxLength];
    text += '<';
    // Adding 0.0f turns -0 into 0 and leaves other values as they are.
    text.append(number, SceneNumber_write(v.x + 0.0f, number));
    text += ", ";
    text.append(number, SceneNumber_write(v.y + 0.0f, number));
    text += ", ";
    text.append(number, SceneNumber_write(v.z + 0.0f, number));
    text += '>';
}

// Needs a number: clamp would hand a NaN back, so modifiersText tests the colour first.
float clampedComponent(float c)
{
    return std::clamp(c, 0.0f, 1.0f);
}

// " pigment { ... } finish { ... }" for triangles of the given colour.
std::string modifiersText(std::optional<Vector> color, const MeshSceneOptions& options)
{
    std::string text;
    // A colour that is not finite is dropped, and the triangles fall back to the tracer's default
    // pigment.
    if (color.has_value() && isFinite(*color)) {
        text += " pigment { color rgb ";
        appendVector(text, {clampedComponent(color->x), clampedComponent(color->y), clampedComponent(color->z)});
        text += " }";
    }
    if (options.diffuse.has_value() || options.reflection.has_value()) {
        text += " finish {";
        if (options.diffuse.has_value())
            text += " diffuse " + SceneNumber_text(*options.diffuse + 0.0f);
        if (options.reflection.has_value())
            text += " reflection " + SceneNumber_text(*options.reflection + 0.0f);
        text += " }";
    }
    return text;
}

// Whether the tracer makes a triangle of these corners: the supporting plane
// its constructor makes decides, by value, and its fatal error says no.
bool tracerAccepts(Vector a, Vector b, Vector c, const Pigment& pigment)
{
    try {
        // The corner and the two edges from it are what the plane is made of; the plane itself is
        // dropped, as only whether it throws matters.
        Triangle_supportingPlane(a, Vector_subtract(b, a), Vector_subtract(c, a), pigment, 0.0f, 1.0f);
        return true;
    } catch (const FatalError&) {
        return false;
    }
}

// Each corner's text, made the first time a triangle writes it.
class CornerTexts {
public:
    // Holds a reference to placed, which must outlive this object.
    explicit CornerTexts(const std::vector<Vector>& placed) : placed_(placed), at_(placed.size(), 0) {}

    void append(std::string& line, uint32_t corner)
    {
        // 0 is free to mean "not made", because a made text has at least its brackets and so a
        // length above 0.
        if (at_[corner] == 0) {
            const size_t start = pool_.size();
            appendVector(pool_, placed_[corner]);
            at_[corner] = (static_cast<uint64_t>(start) << 8) | (pool_.size() - start);
        }
        // A text of 14 bytes at offset 1000 is kept as 1000 * 256 + 14 = 256014, which splits back
        // into 1000 and 14. The length has to fit in 8 bits: three numbers and 6 characters of
        // punctuation within 255 bytes. Offsets, unlike pointers, stay valid when the pool grows.
        line.append(pool_, at_[corner] >> 8, at_[corner] & 0xff);
    }

private:
    const std::vector<Vector>& placed_;
    std::vector<uint64_t> at_;  // offset << 8 | length in pool_; 0 while not made
    std::string pool_;
};

}  // namespace

std::vector<Vector> MeshScene_place(const Mesh& mesh, const MeshSceneOptions& options)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vector> placed(mesh.corners.size(), Vector{nan, nan, nan});
    std::vector<bool> used(mesh.corners.size(), false);
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // Going by the triangles rather than the corners keeps stray corners from stretching the
    // bounds. The indices must lie within mesh.corners.
    for (const uint32_t corner : mesh.triangles) {
        const Vector v = mesh.corners[corner];
        if (used[corner] || !isFinite(v))
            continue;
        used[corner] = true;
        const double p[3] = {v.x, v.y, v.z};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], p[axis]);
            high[axis] = std::max(high[axis], p[axis]);
        }
    }
    // The fit in double: the centre of the bounds to the origin, the largest
    // side to 2, by a division that rounds once; a single point is only moved.
    double centre[3] = {0, 0, 0};
    double halfSide = 1;
    // With no usable corner low is still above high, and the fit is skipped.
    if (options.fit && low[0] <= high[0]) {
        double largest = 0;
        for (int axis = 0; axis < 3; ++axis) {
            // If x runs from 2 to 10 and is the largest side, the centre is 6 and halfSide 4, so
            // 10 lands on (10 - 6) / 4 = 1 and 2 on -1. The other axes use the same halfSide,
            // which keeps the proportions.
            centre[axis] = (low[axis] + high[axis]) / 2;
            largest = std::max(largest, high[axis] - low[axis]);
        }
        if (largest > 0)
            halfSide = largest / 2;
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!used[i])
            continue;
        const Vector v = mesh.corners[i];
        Vector p = options.fit ? Vector{static_cast<float>((v.x - centre[0]) / halfSide),
                                        static_cast<float>((v.y - centre[1]) / halfSide),
                                        static_cast<float>((v.z - centre[2]) / halfSide)}
                               : v;
        if (options.flipZ)
            p.z = -p.z;
        placed[i] = p;
    }
    return placed;
}

bool MeshScene_writeTriangles(const Mesh& mesh, const std::vector<Vector>& placed, const MeshSceneOptions& options,
                              std::FILE* out, MeshSceneCounts& counts, const MeshSceneProgress& progress)
{
    // Serves only the trial in tracerAccepts; the written pigment comes from modifiersText.
    const Pigment pigment = Pigment_createColor(Color{127, 127, 127});
    CornerTexts texts(placed);
    std::string buffer;
    // The size is tested after a whole triangle is appended, so the buffer runs a little past
    // flushSize; the extra room avoids a reallocation for that.
    buffer.reserve(flushSize + 4096);
    bool written = true;
    const uint64_t total = mesh.triangleCount();
    for (const MeshPart& part : mesh.parts) {
        const std::string modifiers = modifiersText(options.color.has_value() ? options.color : part.color, options);
        for (uint64_t t = part.firstTriangle; t < part.firstTriangle + part.triangleCount; ++t) {
            if (progress && t % progressStep == 0)
                progress(t, total);
            const uint32_t* corner = &mesh.triangles[3 * t];
            const Vector a = placed[corner[0]];
            const Vector b = placed[corner[1]];
            const Vector c = placed[corner[2]];
            // Tested before the tracer's trial, so each triangle is counted under one heading
            // only.
            if (!isFinite(a) || !isFinite(b) || !isFinite(c)) {
                ++counts.notFinite;
                continue;
            }
            if (!tracerAccepts(a, b, c, pigment)) {
                ++counts.degenerate;
                continue;
            }
            buffer += "triangle { ";
            texts.append(buffer, corner[0]);
            buffer += ", ";
            texts.append(buffer, corner[1]);
            buffer += ", ";
            texts.append(buffer, corner[2]);
            buffer += modifiers;
            buffer += " }\n";
            ++counts.written;
            if (buffer.size() >= flushSize) {
                // After a failed write the && skips later ones, while the buffer is still emptied
                // and the counting goes on.
                written = written && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
                buffer.clear();
            }
        }
    }
    written = written && std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
    // Reports the full total even if the last triangles were left out, which lets a progress line
    // finish.
    if (progress)
        progress(total, total);
    // True means that the stream took the text; the caller still has to flush it.
    return written;
}

std::string MeshScene_vectorText(Vector v)
{
    std::string text;
    appendVector(text, v);
    return text;
}
