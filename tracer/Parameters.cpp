/*
 * Packs the view settings into one plain struct, passed by value, and reads them back unchanged;
 * ranges are not checked here, which leaves that to the caller.
 */
#include "tracer/Parameters.h"

Parameters Parameters_create(float zoom, float worldWidth, float worldHeight, int32_t pixelWidth,
                             int32_t pixelHeight)
{
    return {zoom, worldWidth, worldHeight, pixelWidth, pixelHeight};
}

float Parameters_zoom(Parameters p) { return p.zoom; }
float Parameters_worldWidth(Parameters p) { return p.worldWidth; }
float Parameters_worldHeight(Parameters p) { return p.worldHeight; }
int32_t Parameters_pixelWidth(Parameters p) { return p.pixelWidth; }
int32_t Parameters_pixelHeight(Parameters p) { return p.pixelHeight; }
