#include "support/SceneWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Nine significant digits bring any float back through the scanner's double
// (ten are asked for, as the floor of the logarithm may be one too high). The
// scanner reads no exponent, so the digits are written out, trailing zeros cut.
std::string number(float value)
{
    const double v = value;
    const int magnitude = v == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v))));
    char text[128];
    std::snprintf(text, sizeof text, "%.*f", std::max(0, 9 - magnitude), v);
    std::string digits = text;
    if (digits.find('.') != std::string::npos) {
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.')
            digits.pop_back();
    }
    return digits;
}

// Appended piece by piece: g++ 12 warns wrongly about "<" + a temporary.
std::string vector(Vector v)
{
    std::string text = "<";
    text += number(v.x);
    text += ", ";
    text += number(v.y);
    text += ", ";
    text += number(v.z);
    return text + ">";
}

// The body of an object item: its values, then its modifiers.
std::string withModifiers(std::string values, const Modifiers& modifiers)
{
    for (const std::string& modifier : modifiers)
        values += " " + modifier;
    return values;
}

}  // namespace

std::string scenePigment(Vector rgb)
{
    return "pigment { color rgb " + vector(rgb) + " }";
}

std::string sceneImageMap(const std::string& path)
{
    return "pigment { image_map { ppm \"" + path + "\" } }";
}

std::string sceneFinish(float diffuse, float reflection)
{
    return "finish { diffuse " + number(diffuse) + " reflection " + number(reflection) + " }";
}

SceneWriter& SceneWriter::camera(Vector location, Vector lookAt, Vector sky)
{
    return item("camera", "location " + vector(location) + " sky " + vector(sky) + " look_at " + vector(lookAt));
}

SceneWriter& SceneWriter::background(Vector rgb)
{
    return item("background", "color rgb " + vector(rgb));
}

SceneWriter& SceneWriter::light(Vector position)
{
    return item("light_source", vector(position));
}

SceneWriter& SceneWriter::sphere(Vector center, float radius, const Modifiers& modifiers)
{
    return item("sphere", withModifiers(vector(center) + ", " + number(radius), modifiers));
}

SceneWriter& SceneWriter::plane(Vector normal, float z, const Modifiers& modifiers)
{
    return item("plane", withModifiers(vector(normal) + ", " + number(z), modifiers));
}

SceneWriter& SceneWriter::planePoint(Vector point, Vector normal, const Modifiers& modifiers)
{
    return item("plane_point", withModifiers(vector(point) + ", " + vector(normal), modifiers));
}

SceneWriter& SceneWriter::triangle(Vector a, Vector b, Vector c, const Modifiers& modifiers)
{
    return item("triangle", withModifiers(vector(a) + ", " + vector(b) + ", " + vector(c), modifiers));
}

SceneWriter& SceneWriter::item(const std::string& keyword, const std::string& body)
{
    text_ += keyword + " { " + body + " }\n";
    return *this;
}
