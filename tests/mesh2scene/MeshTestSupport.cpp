/*
 * Builds STL and PLY files as byte strings in memory, and runs scene text through the tracer's
 * parser to record what it reports. The file builders append raw values one after another through
 * a shared helper, so the order of the calls is the file layout. For reading back, an observer
 * handed to the parser fills a result struct while the text is parsed. The float comparisons work
 * on bits, not on values.
 */
#include "mesh2scene/MeshTestSupport.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "scene/Baseparse.h"
#include "scene/SceneInput.h"
#include "scenecheck/TextStream.h"

namespace {

template <typename T>
void put(std::string& bytes, T value)
{
    // Copies the value in the host's byte order, without padding between values; the PLY header's
    // little_endian holds only on a little-endian host.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

class Reader : public SceneObserver {
public:
    explicit Reader(SceneReadBack& back) : back_(back) {}

    void item(int token, TokenPosition) override
    {
        back_.cameras += token == CAMERA;
        back_.lights += token == LIGHT_SOURCE;
        back_.planes += token == PLANE || token == PLANE_POINT;
    }
    void vector(Operand operand, Vector value, TokenPosition) override
    {
        // Corners are kept whether or not object() reports a failure for their triangle.
        if (operand == Operand::FIRST_CORNER || operand == Operand::SECOND_CORNER || operand == Operand::THIRD_CORNER)
            back_.corners.push_back(value);
        if (operand == Operand::RGB)
            back_.colors.push_back(value);
    }
    void number(Operand, double, TokenPosition) override {}
    void imageMap(const char*, TokenPosition, const char*) override {}
    void object(Object*, const char* failure) override
    {
        if (failure != nullptr)
            back_.failures.push_back(failure);
    }
    void light(Light) override {}
    void camera(Camera) override {}
    void background(Color) override {}

private:
    SceneReadBack& back_;
};

}  // namespace

std::string binaryStl(const Corners& triangles)
{
    std::string bytes(80, '\0');
    // Rounds down, as the loop does: 7 corners give a count of 2 and the last corner is dropped.
    // Two triangles make 80 + 4 + 2 * 50 = 184 bytes.
    put(bytes, static_cast<uint32_t>(triangles.size() / 3));
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            put(bytes, 0.0f);  // the normal, which the reader recomputes
        for (int k = 0; k < 3; ++k) {
            put(bytes, triangles[i + k].x);
            put(bytes, triangles[i + k].y);
            put(bytes, triangles[i + k].z);
        }
        put(bytes, uint16_t{0});
    }
    return bytes;
}

std::string binaryPly(const Corners& vertices, const std::vector<std::vector<int32_t>>& faces)
{
    std::ostringstream header;
    header << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices.size()
           << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << faces.size()
           << "\nproperty list uchar int vertex_indices\nend_header\n";
    std::string bytes = header.str();
    for (const Vector v : vertices) {
        put(bytes, v.x);
        put(bytes, v.y);
        put(bytes, v.z);
    }
    for (const std::vector<int32_t>& face : faces) {
        // The count is one byte, so a face can have at most 255 corners.
        put(bytes, static_cast<uint8_t>(face.size()));
        for (const int32_t index : face)
            put(bytes, index);
    }
    return bytes;
}

SceneReadBack readScene(const std::string& text)
{
    SceneReadBack back;
    // Scene state outlives a parse, so it is reset before and after; the inner block ends the
    // input's lifetime before the second reset.
    Scene_reset();
    {
        const TextStream stream(text);
        SceneInput input(stream.get());
        LexState lex = input.begin(1);
        Reader reader(back);
        back.syntaxError = Baseparse_observe(lex, reader).has_value();
    }
    Scene_reset();
    return back;
}

int triangleLines(const std::string& text)
{
    int count = 0;
    for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        count += text.compare(at, 11, "triangle { ") == 0;
        // Without this break, npos + 1 would wrap to 0 and the loop would start over.
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    return count;
}

bool sameFloat(float a, float b)
{
    // Tells 0 from -0, and a NaN equals one with the same bits.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameVector(Vector a, Vector b)
{
    return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z);
}
