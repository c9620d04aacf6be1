/*
 * Builds scene text by wrapping values and modifiers as "keyword { body }", one line per item,
 * appended to text_. The public item methods put their bodies together from the helpers here and
 * hand them to SceneWriter::item, which returns the writer so that calls chain. Each number passes
 * through SceneNumber_text, on which the exact reading back of floats rests.
 */
#include "support/SceneWriter.h"

#include "scene/SceneNumber.h"

namespace {

// Appended piece by piece: g++ 12 warns wrongly about "<" + a temporary.
std::string vector(Vector v)
{
    std::string text = "<";
    text += SceneNumber_text(v.x);
    text += ", ";
    text += SceneNumber_text(v.y);
    text += ", ";
    text += SceneNumber_text(v.z);
    return text + ">";
}

// The body of an object item: its values, then its modifiers.
std::string withModifiers(std::string values, const Modifiers& modifiers)
{
    // Keeps the caller's order and puts one space before each modifier: values V with modifiers P
    // and F give "V P F", and an empty list leaves V unchanged.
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
    return "finish { diffuse " + SceneNumber_text(diffuse) + " reflection " + SceneNumber_text(reflection) + " }";
}

SceneWriter& SceneWriter::camera(Vector location, Vector lookAt, Vector sky)
{
    // The text has sky before look_at, while the parameters take lookAt before sky.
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
    return item("sphere", withModifiers(vector(center) + ", " + SceneNumber_text(radius), modifiers));
}

SceneWriter& SceneWriter::plane(Vector normal, float z, const Modifiers& modifiers)
{
    return item("plane", withModifiers(vector(normal) + ", " + SceneNumber_text(z), modifiers));
}

SceneWriter& SceneWriter::planePoint(Vector point, Vector normal, const Modifiers& modifiers)
{
    // The normal is written as given, not scaled to unit length here.
    return item("plane_point", withModifiers(vector(point) + ", " + vector(normal), modifiers));
}

SceneWriter& SceneWriter::triangle(Vector a, Vector b, Vector c, const Modifiers& modifiers)
{
    return item("triangle", withModifiers(vector(a) + ", " + vector(b) + ", " + vector(c), modifiers));
}

SceneWriter& SceneWriter::item(const std::string& keyword, const std::string& body)
{
    // The newline after the closing brace keeps one item to a line.
    text_ += keyword + " { " + body + " }\n";
    return *this;
}
