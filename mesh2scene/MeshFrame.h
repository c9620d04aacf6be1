// A setting that shows a placed model whole in a 4:3 picture: a camera from a
// named side, two lights on the side seen, a background and, if asked, a floor.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry/Vector.h"

enum class MeshView { THREE_QUARTER, FRONT, BACK, LEFT, RIGHT, TOP, BOTTOM };

// "three-quarter", "front", "back", "left", "right", "top", "bottom".
std::optional<MeshView> MeshView_named(std::string_view name);

struct MeshFrame {
    Vector location;
    Vector lookAt;
    Vector sky;
    Vector lights[2];
    float floorY;  // a little below the model's lowest corner
};

// The tracer's picture settings the frame is made for.
inline constexpr int MeshFrame_width = 640;
inline constexpr int MeshFrame_height = 480;
inline constexpr float MeshFrame_viewWidth = 4;
inline constexpr float MeshFrame_viewHeight = 3;
inline constexpr float MeshFrame_zoom = 4;

// The camera that sees every finite point from the view's side, the picture a
// little wider than the points on every side, and the lights placed for it.
MeshFrame MeshFrame_fit(const std::vector<Vector>& points, MeshView view);

// "-x 640 -y 480 -w 4 -h 3 -z 4".
std::string MeshFrame_tracerOptions();

// The camera, background and light items, and with floor a plane under the model.
std::string MeshFrame_sceneText(const MeshFrame& frame, bool floor);
