#include "mesh2scene/MeshFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "mesh2scene/MeshScene.h"
#include "scene/SceneNumber.h"

namespace {

// Of the view plane's half width and height, the share the model may fill.
constexpr double filled = 0.9;
// Degrees round to the left of the front and up from the ground of the three-quarter view.
constexpr double threeQuarterTurn = 35;
constexpr double threeQuarterRise = 25;
constexpr double degree = std::numbers::pi / 180;

struct Direction {
    double x, y, z;
};

Direction operator+(Direction a, Direction b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Direction operator*(double s, Direction a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Direction a, Direction b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Direction cross(Direction a, Direction b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Direction unit(Direction a) { return (1 / std::sqrt(dot(a, a))) * a; }
Vector toVector(Direction a)
{
    return {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
}

// From the model towards the eye; the front of a model faces -z, where the
// tracer's cameras usually stand.
Direction towardsEye(MeshView view)
{
    switch (view) {
    case MeshView::FRONT: return {0, 0, -1};
    case MeshView::BACK: return {0, 0, 1};
    case MeshView::LEFT: return {-1, 0, 0};
    case MeshView::RIGHT: return {1, 0, 0};
    case MeshView::TOP: return {0, 1, 0};
    case MeshView::BOTTOM: return {0, -1, 0};
    case MeshView::THREE_QUARTER: break;
    }
    const double turn = threeQuarterTurn * degree;
    const double rise = threeQuarterRise * degree;
    return {-std::sin(turn) * std::cos(rise), std::sin(rise), -std::cos(turn) * std::cos(rise)};
}

// The picture's up: y, except looking straight down or up, where the back is.
Direction skyOf(MeshView view)
{
    return view == MeshView::TOP || view == MeshView::BOTTOM ? Direction{0, 0, 1} : Direction{0, 1, 0};
}

struct Points {
    Direction low{HUGE_VAL, HUGE_VAL, HUGE_VAL};
    Direction high{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    std::vector<Direction> all;
};

Points finitePoints(const std::vector<Vector>& points)
{
    Points p;
    for (const Vector v : points) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            continue;
        const Direction d{v.x, v.y, v.z};
        p.all.push_back(d);
        p.low = {std::min(p.low.x, d.x), std::min(p.low.y, d.y), std::min(p.low.z, d.z)};
        p.high = {std::max(p.high.x, d.x), std::max(p.high.y, d.y), std::max(p.high.z, d.z)};
    }
    if (p.all.empty())
        p.all.push_back(p.low = p.high = {0, 0, 0});
    return p;
}

}  // namespace

std::optional<MeshView> MeshView_named(std::string_view name)
{
    static const std::array<std::pair<std::string_view, MeshView>, 7> names = {{
        {"three-quarter", MeshView::THREE_QUARTER},
        {"front", MeshView::FRONT},
        {"back", MeshView::BACK},
        {"left", MeshView::LEFT},
        {"right", MeshView::RIGHT},
        {"top", MeshView::TOP},
        {"bottom", MeshView::BOTTOM},
    }};
    for (const auto& [known, view] : names)
        if (name == known)
            return view;
    return std::nullopt;
}

MeshFrame MeshFrame_fit(const std::vector<Vector>& points, MeshView view)
{
    const Points model = finitePoints(points);
    const Direction centre = 0.5 * (model.low + model.high);
    const Direction extent = model.high + (-1.0) * model.low;
    double size = std::max({extent.x, extent.y, extent.z});
    if (!(size > 0))
        size = 1;

    // The tracer's own frame: right = sky x forward, up against its down.
    const Direction eye = towardsEye(view);
    const Direction forward = -1.0 * eye;
    const Direction right = unit(cross(skyOf(view), forward));
    const Direction up = -1.0 * unit(cross(right, forward));
    const double tanX = filled * (MeshFrame_viewWidth / 2) / MeshFrame_zoom;
    const double tanY = filled * (MeshFrame_viewHeight / 2) / MeshFrame_zoom;

    // The distance from the target at which every point lies within the
    // picture, and the eye outside the model.
    auto distanceFor = [&](Direction target) {
        double distance = 0;
        for (const Direction p : model.all) {
            const Direction q = p + (-1.0) * target;
            const double depth = dot(q, forward);
            distance = std::max({distance, std::fabs(dot(q, right)) / tanX - depth,
                                 std::fabs(dot(q, up)) / tanY - depth, 0.05 * size - depth});
        }
        return distance;
    };
    // The target moved across the line of sight until the model's picture is
    // centred: each round shifts it by the picture's off-centre at the distance.
    Direction target = centre;
    for (int round = 0; round < 4; ++round) {
        const double distance = distanceFor(target);
        double low[2] = {HUGE_VAL, HUGE_VAL};
        double high[2] = {-HUGE_VAL, -HUGE_VAL};
        for (const Direction p : model.all) {
            const Direction q = p + (-1.0) * target;
            const double along = distance + dot(q, forward);
            const double s[2] = {dot(q, right) / along, dot(q, up) / along};
            for (int k = 0; k < 2; ++k) {
                low[k] = std::min(low[k], s[k]);
                high[k] = std::max(high[k], s[k]);
            }
        }
        target = target + (distance * (low[0] + high[0]) / 2) * right + (distance * (low[1] + high[1]) / 2) * up;
    }
    const double distance = distanceFor(target);

    // A key light high on the left and a fill light low on the right, both
    // behind the camera and far away, so that the side seen is lit evenly.
    const double far = distance + 20 * size;
    MeshFrame frame;
    frame.location = toVector(target + distance * eye);
    frame.lookAt = toVector(target);
    frame.sky = toVector(skyOf(view));
    frame.lights[0] = toVector(target + far * unit(eye + (-0.9) * right + 1.0 * up));
    frame.lights[1] = toVector(target + far * unit(eye + 1.2 * right + 0.3 * up));
    frame.floorY = static_cast<float>(model.low.y - 0.01 * size);
    return frame;
}

std::string MeshFrame_tracerOptions()
{
    return "-x " + std::to_string(MeshFrame_width) + " -y " + std::to_string(MeshFrame_height) + " -w " +
           SceneNumber_text(MeshFrame_viewWidth) + " -h " + SceneNumber_text(MeshFrame_viewHeight) + " -z " +
           SceneNumber_text(MeshFrame_zoom);
}

std::string MeshFrame_sceneText(const MeshFrame& frame, bool floor)
{
    std::string text = "camera { location " + MeshScene_vectorText(frame.location) + " sky " +
                       MeshScene_vectorText(frame.sky) + " look_at " + MeshScene_vectorText(frame.lookAt) + " }\n";
    text += "background { color rgb <0.62, 0.72, 0.85> }\n";
    for (const Vector light : frame.lights)
        text += "light_source { " + MeshScene_vectorText(light) + " }\n";
    if (floor)
        text += "plane_point { " + MeshScene_vectorText({0, frame.floorY, 0}) +
                ", <0, 1, 0> pigment { color rgb <0.82, 0.8, 0.76> } finish { diffuse 0.7 } }\n";
    return text;
}
