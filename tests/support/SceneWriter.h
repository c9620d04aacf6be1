// Scene texts put together item by item, for tests that generate scenes or
// build them from computed values; every number reads back as the same float.
#pragma once

#include <string>
#include <vector>

#include "geometry/Vector.h"

// The modifiers an object item may end with, as their clauses: a pigment, a
// finish, or both in that order.
using Modifiers = std::vector<std::string>;
std::string scenePigment(Vector rgb);
std::string sceneImageMap(const std::string& path);
std::string sceneFinish(float diffuse, float reflection);

// A scene's text, one item a line, in the order the items are added.
class SceneWriter {
public:
    SceneWriter& camera(Vector location, Vector lookAt, Vector sky = {0, 1, 0});
    SceneWriter& background(Vector rgb);
    SceneWriter& light(Vector position);
    // Objects, each followed by its modifiers.
    SceneWriter& sphere(Vector center, float radius, const Modifiers& modifiers = {});
    // plane { normal, z }: the plane through (0, 0, z).
    SceneWriter& plane(Vector normal, float z, const Modifiers& modifiers = {});
    SceneWriter& planePoint(Vector point, Vector normal, const Modifiers& modifiers = {});
    SceneWriter& triangle(Vector a, Vector b, Vector c, const Modifiers& modifiers = {});

    const std::string& text() const { return text_; }

private:
    SceneWriter& item(const std::string& keyword, const std::string& body);

    std::string text_;
};
