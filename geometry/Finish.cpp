/*
 * Builds and reads a finish by value; the coefficients are kept as given, neither clamped nor
 * scaled.
 */
#include "geometry/Finish.h"

Finish Finish_create(float diffuse, float reflection)
{
    return {diffuse, reflection};
}

float Finish_diffuse(Finish finish)
{
    return finish.diffuse;
}

float Finish_reflection(Finish finish)
{
    return finish.reflection;
}
