/*
 * Writes whole ray-tracing scenes as text, each shaped by a seed and, for some, a wanted size. A
 * generator prints the camera and lights, then streams its objects through the small write
 * helpers, so no scene is held in memory. Its return value counts spheres, triangles and planes,
 * but not the camera, background or lights. The random numbers come from a local Random made from
 * the seed, so calls share no state but the stream. SceneGenerator_writeFile wraps this for files:
 * it opens one, calls the given generator with a fixed seed and reports the object count and the
 * size.
 */
#include "bench/SceneGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// splitmix64: the same scenes on every machine and library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    // Each call moves the state on by one step, so an added or removed draw changes all the
    // numbers after it, and with them the rest of the scene.
    double uniform(double low, double high)
    {
        // Unsigned arithmetic wraps, so any seed will do, 0 included.
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The top 53 bits are what a double holds exactly; scaled by 2^-53 they give a fraction
        // from 0 up to but not including 1. If z >> 11 is 2^52, the fraction is 0.5 and
        // uniform(0.3, 0.9) returns about 0.6.
        return low + (high - low) * static_cast<double>(z >> 11) * 0x1p-53;
    }

private:
    uint64_t state_;
};

// The scene language has no exponents: fixed notation only.
void writeVector(std::FILE* out, double x, double y, double z)
{
    std::fprintf(out, "<%.4f, %.4f, %.4f>", x, y, z);
}

struct Corner {
    double x, y, z;
};

void writeTriangle(std::FILE* out, Corner a, Corner b, Corner c)
{
    std::fprintf(out, "triangle { ");
    writeVector(out, a.x, a.y, a.z);
    std::fprintf(out, ", ");
    writeVector(out, b.x, b.y, b.z);
    std::fprintf(out, ", ");
    writeVector(out, c.x, c.y, c.z);
    std::fprintf(out, " }\n");
}

// Leaves the surrounding object open: the caller adds any finish and the closing brace.
void writeColor(std::FILE* out, double r, double g, double b)
{
    std::fprintf(out, "pigment { color rgb ");
    writeVector(out, r, g, b);
    std::fprintf(out, " }");
}

// Six plane_point mirrors of random colours, each given by its two vectors.
void writeMirrorWalls(std::FILE* out, Random& random, const std::array<const char*, 6>& walls)
{
    for (const char* wall : walls) {
        std::fprintf(out, "plane_point { %s ", wall);
        writeColor(out, random.uniform(0.3, 1.0), random.uniform(0.3, 1.0), random.uniform(0.3, 1.0));
        std::fprintf(out, " finish { diffuse 0.15 reflection 0.85 } }\n");
    }
}

// The three waves add up to at most 5.9 above or below zero. The floor in
// SceneGenerator_heightFieldOverFloor relies on this bound, so larger factors here need a lower
// floor there.
double height(double x, double z, double phase)
{
    return 4.0 * std::sin(x / 7.0 + phase) * std::cos(z / 9.0) + 1.5 * std::sin((x + z) / 3.0) +
           0.4 * std::cos(x * 1.7 - z * 1.3 + phase);
}

// The body's radius in direction (x, y, z) of the unit sphere: a few lumps
// of different sizes, as a statue has a head, limbs and folds.
double bodyRadius(double x, double y, double z, double phase)
{
    // The factors 0.22, 0.12 and 0.05 add up to 0.39, so the radius stays between 6.1 and 13.9.
    // Being positive in every direction, it gives a surface that does not fold through the centre,
    // and 13.9 keeps the body above the floor at -14.
    return 10.0 * (1.0 + 0.22 * std::sin(3.0 * x + phase) * std::sin(2.0 * y + 1.0) +
                   0.12 * std::sin(5.0 * z + 2.0 * x) + 0.05 * std::sin(11.0 * x + 7.0 * y + 3.0 * z + phase));
}

}  // namespace

long SceneGenerator_spheres(std::FILE* out, long sphereCount, uint64_t seed)
{
    Random random(seed);
    std::fprintf(out, "camera { location <0, 10, -25> sky <0, 1, 0> look_at <0, 0, 40> }\n");
    std::fprintf(out, "background { color rgb <0.5, 0.7, 1> }\n");
    std::fprintf(out, "light_source { <-40, 60, -30> }\nlight_source { <50, 40, -10> }\n");
    std::fprintf(out, "plane { <0, 1, 0>, 0 ");
    writeColor(out, 0.8, 0.8, 0.75);
    std::fprintf(out, " finish { diffuse 0.9 } }\n");
    // Spread so that about a third of the floor is covered.
    const double side = std::sqrt(static_cast<double>(sphereCount) * 1.1 / 0.3);
    for (long i = 0; i < sphereCount; ++i) {
        // About one sphere in a hundred is a mirror, and it is larger than the rest. This has to
        // be drawn first, as it selects the range of the radius.
        const bool mirror = random.uniform(0.0, 1.0) < 0.01;
        const double radius = mirror ? random.uniform(1.5, 3.0) : random.uniform(0.3, 0.9);
        std::fprintf(out, "sphere { ");
        // The radius is also the height of the centre, so each sphere rests on the floor at y = 0.
        writeVector(out, random.uniform(-side / 2, side / 2), radius, random.uniform(0.0, side));
        std::fprintf(out, ", %.4f ", radius);
        if (mirror) {
            writeColor(out, 0.9, 0.9, 0.9);
            std::fprintf(out, " finish { diffuse 0.1 reflection 0.9 } }\n");
        } else {
            writeColor(out, random.uniform(0.1, 1.0), random.uniform(0.1, 1.0), random.uniform(0.1, 1.0));
            std::fprintf(out, " finish { diffuse 0.8 } }\n");
        }
    }
    // The one more is the floor plane.
    return sphereCount + 1;
}

long SceneGenerator_heightField(std::FILE* out, long triangleCount, uint64_t seed)
{
    Random random(seed);
    // Rounded to a whole grid, so the count is only near the one asked for: 100000 gives
    // sqrt(50000) = 223.6, thus 224 cells a side and 100352 triangles.
    const long cells = std::lround(std::sqrt(static_cast<double>(triangleCount) / 2.0));
    const double phase = random.uniform(0.0, 6.28);
    std::fprintf(out, "camera { location <0, 35, -75> sky <0, 1, 0> look_at <0, 0, 0> }\n");
    std::fprintf(out, "background { color rgb <0.3, 0.4, 0.6> }\n");
    std::fprintf(out, "light_source { <-60, 90, -60> }\nlight_source { <70, 40, -30> }\n");
    // The field spans -50 to 50 in x and z whatever the count; more triangles make it finer, not
    // larger.
    const double step = 100.0 / static_cast<double>(cells);
    for (long row = 0; row < cells; ++row)
        for (long column = 0; column < cells; ++column) {
            const double x0 = -50.0 + column * step;
            const double z0 = -50.0 + row * step;
            const double x1 = x0 + step;
            const double z1 = z0 + step;
            // The first digit stands for x, the second for z. Neighbouring cells work out their
            // common corners anew, and agree because height depends on position and phase alone.
            const double h00 = height(x0, z0, phase);
            const double h10 = height(x1, z0, phase);
            const double h01 = height(x0, z1, phase);
            const double h11 = height(x1, z1, phase);
            // The cell as two triangles sharing the diagonal from (x0, z0) to (x1, z1).
            writeTriangle(out, {x0, h00, z0}, {x1, h10, z0}, {x1, h11, z1});
            // Goes round the same way as the first triangle, so both face the same side.
            writeTriangle(out, {x0, h00, z0}, {x1, h11, z1}, {x0, h01, z1});
        }
    return 2 * cells * cells;
}

long SceneGenerator_heightFieldOverFloor(std::FILE* out, long triangleCount, uint64_t seed)
{
    // The seed is passed on unchanged, so the triangles are those of the plain height field and
    // the two scenes differ by the plane alone.
    const long triangles = SceneGenerator_heightField(out, triangleCount, seed);
    // Below the lowest point of the field, 4 + 1.5 + 0.4.
    std::fprintf(out, "plane_point { <0, -8, 0>, <0, 1, 0> ");
    writeColor(out, 0.6, 0.55, 0.5);
    std::fprintf(out, " }\n");
    return triangles + 1;
}

long SceneGenerator_mirrorBox(std::FILE* out, uint64_t seed)
{
    Random random(seed);
    std::fprintf(out, "camera { location <0, 0, -4.5> sky <0, 1, 0> look_at <0.3, -0.2, 0> }\n");
    std::fprintf(out, "light_source { <0, 4, 0> }\nlight_source { <-3, -3, 3> }\n");
    writeMirrorWalls(out, random,
                     {"<1, 0, 0>, <-5, 0, 0>", "<-1, 0, 0>, <5, 0, 0>", "<0, 1, 0>, <0, -5, 0>",
                      "<0, -1, 0>, <0, 5, 0>", "<0, 0, 1>, <0, 0, -5>", "<0, 0, -1>, <0, 0, 5>"});
    const int sphereCount = 8;
    for (int i = 0; i < sphereCount; ++i) {
        std::fprintf(out, "sphere { ");
        writeVector(out, random.uniform(-3.5, 3.5), random.uniform(-3.5, 3.0), random.uniform(-1.0, 3.5));
        std::fprintf(out, ", %.4f ", random.uniform(0.4, 1.2));
        writeColor(out, random.uniform(0.2, 1.0), random.uniform(0.2, 1.0), random.uniform(0.2, 1.0));
        std::fprintf(out, " finish { diffuse 0.7 reflection 0.3 } }\n");
    }
    return 6 + sphereCount;
}

long SceneGenerator_scannedMesh(std::FILE* out, long triangleCount, uint64_t seed)
{
    Random random(seed);
    const double phase = random.uniform(0.0, 6.28);
    // Six faces of a cube, each a grid of n x n cells of two triangles, put
    // onto the body; each inner grid point moved by up to 0.3 of a cell, so
    // that the triangles are uneven but never degenerate.
    const long n = std::max(1L, std::lround(std::sqrt(static_cast<double>(triangleCount) / 12.0)));
    std::fprintf(out, "camera { location <-22, 24, -30> sky <0, 1, 0> look_at <0, 0, 0> }\n");
    std::fprintf(out, "background { color rgb <0.3, 0.35, 0.45> }\n");
    std::fprintf(out, "light_source { <-50, 80, -40> }\nlight_source { <60, 50, -50> }\n");
    std::fprintf(out, "plane_point { <0, -14, 0>, <0, 1, 0> ");
    writeColor(out, 0.6, 0.55, 0.5);
    std::fprintf(out, " }\n");
    // Two offsets for each grid point, along j and along k. They are stored because up to four
    // cells share a point and must all see it moved alike; drawing inside corner would tear the
    // surface. Each face overwrites the whole table.
    std::vector<double> jitter(static_cast<std::size_t>((n + 1) * (n + 1) * 2));
    for (int face = 0; face < 6; ++face) {
        for (long k = 0; k <= n; ++k)
            for (long j = 0; j <= n; ++j) {
                // Points on the rim of a face stay put, since the neighbouring face computes the
                // same edge from its own grid; moving them would open cracks between faces.
                const bool inner = k > 0 && k < n && j > 0 && j < n;
                const std::size_t at = static_cast<std::size_t>(k * (n + 1) + j) * 2;
                jitter[at] = inner ? random.uniform(-0.3, 0.3) : 0.0;
                jitter[at + 1] = inner ? random.uniform(-0.3, 0.3) : 0.0;
            }
        // The point of the face at grid (j, k), on the body.
        const auto corner = [&](long j, long k) {
            const std::size_t at = static_cast<std::size_t>(k * (n + 1) + j) * 2;
            // Maps the grid onto -1 to 1. With n = 4, j = 1 and an offset of 0.2, u is 2 * 1.2 / 4
            // - 1 = -0.4.
            const double u = 2.0 * (static_cast<double>(j) + jitter[at]) / static_cast<double>(n) - 1.0;
            const double v = 2.0 * (static_cast<double>(k) + jitter[at + 1]) / static_cast<double>(n) - 1.0;
            const double axis = face % 2 == 0 ? 1.0 : -1.0;
            double p[3];
            // face / 2 selects the axis and the parity its sign: face 3 lies at y = -1.
            // Multiplying u by the sign mirrors the negative faces, so that the triangles of all
            // six turn the same way seen from outside.
            p[face / 2] = axis;
            p[(face / 2 + 1) % 3] = axis * u;
            p[(face / 2 + 2) % 3] = v;
            // At least 1, because one coordinate is 1 or -1, so the divisions below cannot meet
            // zero.
            const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            const double x = p[0] / length;
            const double y = p[1] / length;
            const double z = p[2] / length;
            const double r = bodyRadius(x, y, z, phase);
            return Corner{r * x, r * y, r * z};
        };
        for (long k = 0; k < n; ++k)
            for (long j = 0; j < n; ++j) {
                const Corner a = corner(j, k);
                const Corner b = corner(j + 1, k);
                const Corner c = corner(j + 1, k + 1);
                const Corner d = corner(j, k + 1);
                writeTriangle(out, a, b, c);
                writeTriangle(out, a, c, d);
            }
    }
    return 12 * n * n + 1;
}

long SceneGenerator_closedMirrorBox(std::FILE* out, uint64_t seed)
{
    Random random(seed);
    std::fprintf(out, "camera { location <0, 0, -4.5> sky <0, 1, 0> look_at <0.3, -0.2, 0> }\n");
    // These positions appear again in keep below, together with the camera's location; a light or
    // eye moved here must be moved there too.
    const double lights[2][3] = {{0, 4, 0}, {-3, -3, 3}};
    for (const auto& light : lights)
        std::fprintf(out, "light_source { <%.0f, %.0f, %.0f> }\n", light[0], light[1], light[2]);
    // A point of each wall, then its normal, facing in.
    writeMirrorWalls(out, random,
                     {"<-5, 0, 0>, <1, 0, 0>", "<5, 0, 0>, <-1, 0, 0>", "<0, -5, 0>, <0, 1, 0>",
                      "<0, 5, 0>, <0, -1, 0>", "<0, 0, -5>, <0, 0, 1>", "<0, 0, 5>, <0, 0, -1>"});
    // Balls that keep clear of the lights and the eye.
    const int ballCount = 8;
    // Counts only the balls written. A rejected one uses up its four draws and the loop tries
    // again with new numbers.
    for (int placed = 0; placed < ballCount;) {
        // A braced list is evaluated from left to right, so x, y and z are drawn in that order.
        const double c[3] = {random.uniform(-3.5, 3.5), random.uniform(-3.5, 3.0), random.uniform(-1.0, 3.5)};
        const double radius = random.uniform(0.4, 1.2);
        const double keep[3][3] = {{0, 4, 0}, {-3, -3, 3}, {0, 0, -4.5}};
        bool clear = true;
        // A ball of radius 1 must have its centre more than 1.55 from each point: one at (-3, -3,
        // 2) is only 1 from the second light and is dropped. Balls are not tested against each
        // other and may overlap.
        for (const auto& k : keep)
            clear = clear && std::hypot(c[0] - k[0], c[1] - k[1], c[2] - k[2]) > radius * 1.05 + 0.5;
        if (!clear)
            continue;
        std::fprintf(out, "sphere { ");
        writeVector(out, c[0], c[1], c[2]);
        std::fprintf(out, ", %.4f ", radius);
        writeColor(out, random.uniform(0.2, 1.0), random.uniform(0.2, 1.0), random.uniform(0.2, 1.0));
        std::fprintf(out, " finish { diffuse 0.7 reflection 0.3 } }\n");
        placed++;
    }
    return 6 + ballCount;
}

SceneFile SceneGenerator_writeFile(const std::string& path, SceneGenerator_Kind generate, long size)
{
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write the scene %s\n", path.c_str());
        std::exit(1);
    }
    const long objects = generate(out, size, 20261222);
    // Must come before fclose: the position after the last write is the file's length, here in
    // units of 10^6 bytes.
    const double megabytes = static_cast<double>(std::ftell(out)) / 1e6;
    // Closing flushes the buffered text, so a full disk may show up only here.
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write the scene %s\n", path.c_str());
        std::exit(1);
    }
    return {objects, megabytes};
}
