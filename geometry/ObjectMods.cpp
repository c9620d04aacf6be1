/*
 * Bundles a pigment and a finish by value; copies of an image pigment share its pixels.
 */
#include "geometry/ObjectMods.h"

ObjectMods ObjectMods_create(Pigment pigment, Finish finish)
{
    return {pigment, finish};
}

Pigment ObjectMods_pigment(ObjectMods mods)
{
    return mods.pigment;
}

Finish ObjectMods_finish(ObjectMods mods)
{
    return mods.finish;
}
