// The modifiers that may follow any object in a scene: one pigment and one finish.
#pragma once

#include "geometry/Finish.h"
#include "geometry/Pigment.h"

struct ObjectMods {
    Pigment pigment;
    Finish finish;
};

ObjectMods ObjectMods_create(Pigment pigment, Finish finish);
Pigment ObjectMods_pigment(ObjectMods mods);
Finish ObjectMods_finish(ObjectMods mods);
