// The view settings from the command line: zoom, view-plane size and pixel
// size. The scene parser copies them into the camera.
#pragma once

#include <cstdint>

struct Parameters {
    float zoom;
    float worldWidth;
    float worldHeight;
    int32_t pixelWidth;
    int32_t pixelHeight;
};

Parameters Parameters_create(float zoom, float worldWidth, float worldHeight, int32_t pixelWidth,
                             int32_t pixelHeight);
float Parameters_zoom(Parameters p);
float Parameters_worldWidth(Parameters p);
float Parameters_worldHeight(Parameters p);
int32_t Parameters_pixelWidth(Parameters p);
int32_t Parameters_pixelHeight(Parameters p);
