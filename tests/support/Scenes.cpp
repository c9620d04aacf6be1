/*
 * Builds scene texts through SceneWriter. One is drawn from a seeded generator, the other is
 * computed so that lights fall exactly on shaded points.
 */
#include "support/Scenes.h"

#include <random>

#include "support/SceneWriter.h"

std::string seededScene(unsigned seed)
{
    std::mt19937 random(seed);
    // All draws share one generator, so adding or removing one changes everything drawn after it.
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto color = [&] { return Vector{uniform(0, 1), uniform(0, 1), uniform(0, 1)}; };

    SceneWriter scene;
    scene.camera({uniform(-3, 3), uniform(1, 4), -14}, {0, 1, 0})
        .background(color())
        .plane({0, 1, 0}, 0, {scenePigment(color()), sceneFinish(uniform(0.3f, 1), uniform(0, 0.5f))});
    // The remainder is 0, 1 or 2, which gives one to three lights.
    const int lights = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < lights; i++)
        scene.light({uniform(-10, 10), uniform(5, 15), uniform(-10, 10)});
    for (int i = 0; i < 25; i++) {
        const Vector center{uniform(-6, 6), uniform(0, 4), uniform(-4, 6)};
        // Indices 0, 3, ... 24 make 9 mirrors among the 25 spheres; the others draw no number
        // here.
        const float reflection = i % 3 == 0 ? uniform(0.5f, 1) : 0.0f;
        scene.sphere(center, uniform(0.3f, 1.2f),
                     {scenePigment(color()), sceneFinish(uniform(0.2f, 1), reflection)});
    }
    for (int i = 0; i < 10; i++) {
        // The second corner lies at least 0.5 to the side at the same height, the third at least
        // 0.5 up at the same depth, so the three never fall on one line.
        const Vector a{uniform(-6, 6), uniform(0, 4), uniform(-6, 6)};
        scene.triangle(a, Vector_add(a, {uniform(0.5f, 3), 0, uniform(-1, 1)}),
                       Vector_add(a, {uniform(-1, 1), uniform(0.5f, 3), 0}),
                       {scenePigment(color()), sceneFinish(uniform(0.2f, 1), uniform(0, 0.5f))});
    }
    return scene.text();
}

std::string lightsAtOffsetHitsScene()
{
    // The shading offsets a hit point P by 0.001 along the normal, which faces
    // back along the ray.
    const float offset = 0.001f;
    // The ray along -x meets the wall at (-10, 0, 0) and is shaded at (-9.999, 0, 0), where the
    // second light stands; the third stands likewise at (0, -9.999, 0). The first light is away
    // from both points.
    return SceneWriter()
        .camera({0, 0, 0}, {0, 0, 1})
        .planePoint({-10, 0, 0}, {1, 0, 0}, {scenePigment({0.8f, 0.4f, 0.2f}), sceneFinish(1, 0.5f)})
        .planePoint({0, -10, 0}, {0, 1, 0}, {scenePigment({0.2f, 0.4f, 0.8f}), sceneFinish(1, 0.5f)})
        .light({3, 4, 1})
        .light({-10.0f + offset, 0, 0})
        .light({0, -10.0f + offset, 0})
        .text();
}
