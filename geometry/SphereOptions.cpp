/*
 * Pairs the two direction vectors by value, unchanged and unchecked.
 */
#include "geometry/SphereOptions.h"

SphereOptions SphereOptions_create(Vector pole, Vector equator)
{
    return {pole, equator};
}
