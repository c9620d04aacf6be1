// mesh2scene's speed on models it makes itself: a height field of about a
// million triangles as binary STL (every corner written out) and as binary
// PLY (corners shared), each converted by whole runs of the program pinned to
// one processor. Reports seconds, triangles and megabytes of scene text a
// second. With --tiny, one run of each on a small model, checked.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/TimedProgram.h"

namespace {

struct Corner {
    float x, y, z;
};

template <typename T>
void put(std::string& bytes, T value)
{
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// side x side cells of two triangles each over a rolling surface.
std::vector<Corner> grid(int side)
{
    std::vector<Corner> corners;
    for (int i = 0; i <= side; ++i)
        for (int j = 0; j <= side; ++j) {
            const double x = i * 0.01, z = j * 0.01;
            corners.push_back({static_cast<float>(x), static_cast<float>(0.3 * std::sin(x * 3) * std::cos(z * 2)),
                               static_cast<float>(z)});
        }
    return corners;
}

std::vector<uint32_t> gridTriangles(int side)
{
    std::vector<uint32_t> triangles;
    const auto at = [side](int i, int j) { return static_cast<uint32_t>(i * (side + 1) + j); };
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            triangles.insert(triangles.end(),
                             {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    return triangles;
}

std::string stl(const std::vector<Corner>& corners, const std::vector<uint32_t>& triangles)
{
    std::string bytes(80, '\0');
    put(bytes, static_cast<uint32_t>(triangles.size() / 3));
    for (size_t t = 0; t < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k)
            put(bytes, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const Corner c = corners[triangles[t + k]];
            put(bytes, c.x);
            put(bytes, c.y);
            put(bytes, c.z);
        }
        put(bytes, uint16_t{0});
    }
    return bytes;
}

std::string ply(const std::vector<Corner>& corners, const std::vector<uint32_t>& triangles)
{
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(corners.size()) +
                        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                        std::to_string(triangles.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const Corner c : corners) {
        put(bytes, c.x);
        put(bytes, c.y);
        put(bytes, c.z);
    }
    for (size_t t = 0; t < triangles.size(); t += 3) {
        put(bytes, uint8_t{3});
        for (int k = 0; k < 3; ++k)
            put(bytes, static_cast<int32_t>(triangles[t + k]));
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "bench_mesh: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// The seconds one run of mesh2scene model -o out takes, pinned to one processor.
double timedRun(const std::string& model, const std::string& out)
{
    const ProgramRun run = timedProgram(MESH2SCENE_BIN, {MESH2SCENE_BIN, model, "-o", out});
    if (!run.succeeded) {
        std::fprintf(stderr, "bench_mesh: mesh2scene failed on %s\n", model.c_str());
        std::exit(1);
    }
    return run.seconds;
}

// The scene's last line, "// N triangles": read from its tail alone, as the
// scene runs to a hundred megabytes.
std::string lastLine(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    char tail[128];
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    const long start = std::max(0L, size - static_cast<long>(sizeof tail));
    std::fseek(file, start, SEEK_SET);
    const std::string text(tail, std::fread(tail, 1, sizeof tail, file));
    std::fclose(file);
    const size_t line = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    return text.substr(line == std::string::npos ? 0 : line + 1);
}

long fileBytes(const std::string& path)
{
    struct stat s{};
    stat(path.c_str(), &s);
    return static_cast<long>(s.st_size);
}

// Every run on the first processor the bench may use, as the children inherit it.
void pinToOneProcessor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool tiny = argc > 1 && std::strcmp(argv[1], "--tiny") == 0;
    const int side = tiny ? 30 : 708;  // 2 x 708^2 = 1,002,528 triangles
    const int runs = tiny ? 1 : 5;
    char directory[] = "/tmp/bench-mesh-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        return 1;
    pinToOneProcessor();
    const std::vector<Corner> corners = grid(side);
    const std::vector<uint32_t> triangles = gridTriangles(side);
    const size_t count = triangles.size() / 3;
    const std::string dir = directory;
    writeFile(dir + "/grid.stl", stl(corners, triangles));
    writeFile(dir + "/grid.ply", ply(corners, triangles));

    int failures = 0;
    for (const char* model : {"grid.stl", "grid.ply"}) {
        const std::string in = dir + "/" + model;
        const std::string out = dir + "/out.scene";
        std::vector<double> seconds;
        for (int r = 0; r < runs; ++r)
            seconds.push_back(timedRun(in, out));
        const double middle = median(seconds);
        const double megabytes = fileBytes(out) / 1e6;
        const std::string expected = "// " + std::to_string(count) + " triangles\n";
        if (lastLine(out) != expected) {
            std::fprintf(stderr, "bench_mesh: %s: the scene ends with '%s', not '%s'\n", model, lastLine(out).c_str(),
                         expected.c_str());
            ++failures;
        }
        std::printf("%s: %zu triangles, %.1f MB model, %.1f MB scene, median of %d runs %.3f s: "
                    "%.0f thousand triangles/s, %.0f MB/s of scene text\n",
                    model, count, fileBytes(in) / 1e6, megabytes, runs, middle, count / middle / 1e3,
                    megabytes / middle);
        std::remove(out.c_str());
    }
    std::remove((dir + "/grid.stl").c_str());
    std::remove((dir + "/grid.ply").c_str());
    rmdir(directory);
    return failures == 0 ? 0 : 1;
}
