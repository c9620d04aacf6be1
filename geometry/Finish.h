// Lighting coefficients of a surface: the weight of direct light and of the
// colour seen in the mirror direction. Diffuse is stored first.
#pragma once

struct Finish {
    float diffuse;
    float reflection;
};

Finish Finish_create(float diffuse, float reflection);
float Finish_diffuse(Finish finish);
float Finish_reflection(Finish finish);
