#include "scene/Baseparse.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "geometry/Arena.h"
#include "geometry/Error.h"
#include "geometry/Finish.h"
#include "geometry/Object.h"
#include "geometry/ObjectMods.h"
#include "geometry/Pigment.h"
#include "geometry/Plane.h"
#include "geometry/Sphere.h"
#include "geometry/SphereOptions.h"
#include "geometry/Triangle.h"
#include "image/Bitmap.h"
#include "scene/Baselex.h"

Parameters global_parameters;
ObjectList global_objectList;
LightList global_lightList;
Color global_background;
Camera global_camera;
PPMFile global_image_file;

namespace {

constexpr int noToken = -1;

// The look-ahead token. It is scanned only when a rule needs it, so an item's
// constructor and insertion (and an image map's reading) run before the token
// after its closing brace is scanned.
int lookahead = noToken;

// Every image map read, so that none is lost when its item fails and a reset
// can release them; those still held go when the process ends.
struct ImageMaps : std::vector<Bitmap> {
    ~ImageMaps() { release(); }

    void release()
    {
        for (const Bitmap image : *this)
            Bitmap_delete(image);
        std::vector<Bitmap>().swap(*this);
    }
};
ImageMaps imageMaps;

// Thrown at the first token that cannot continue the scene; yyparse reports it.
struct SyntaxError {};

int current()
{
    if (lookahead == noToken)
        lookahead = yylex();
    return lookahead;
}

void next() { lookahead = noToken; }

void check(int token)
{
    if (current() != token)
        throw SyntaxError{};
}

void checkNext(int token)
{
    check(token);
    next();
}

bool testNext(int token)
{
    if (current() != token)
        return false;
    next();
    return true;
}

// A colour number times 255 (a double product), truncated toward zero and
// saturated to a byte; NaN gives 0.
unsigned char colorComponent(double value)
{
    const double scaled = value * 255.0;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<unsigned char>(scaled);
}

/* number -> NUMBER */
double number()
{
    check(NUMBER);
    const double value = yylval.number;
    next();
    return value;
}

/* vector -> '<' number ',' number ',' number '>' */
Vector vector()
{
    checkNext(LANGLE);
    const float x = static_cast<float>(number());
    checkNext(COMMA);
    const float y = static_cast<float>(number());
    checkNext(COMMA);
    const float z = static_cast<float>(number());
    checkNext(RANGLE);
    return Vector_createFromCartesian(x, y, z);
}

/* color -> COLOR RED number GREEN number BLUE number | COLOR RGB vector */
Color color()
{
    checkNext(COLOR);
    if (testNext(RGB)) {
        // from the components already rounded to float
        const Vector rgb = vector();
        return {colorComponent(rgb.x), colorComponent(rgb.y), colorComponent(rgb.z)};
    }
    checkNext(RED);
    const double red = number();
    checkNext(GREEN);
    const double green = number();
    checkNext(BLUE);
    const double blue = number();
    return {colorComponent(red), colorComponent(green), colorComponent(blue)};
}

/* image_map -> IMAGE_MAP '{' PPM STRING '}' */
Bitmap imageMap()
{
    checkNext(IMAGE_MAP);
    checkNext(LBRACE);
    checkNext(PPM);
    check(STRING);
    const std::unique_ptr<char, decltype(&std::free)> path(yylval.string, &std::free);
    next();
    checkNext(RBRACE);
    global_image_file = PPMFile_openIn(path.get());
    const Bitmap image = PPMFile_readBitmap(global_image_file);
    PPMFile_close(global_image_file);
    global_image_file = {};
    imageMaps.push_back(image);
    // Every lookup into an image without pixels would be out of range.
    if (image.width == 0 || image.height == 0)
        Error_raise("Image map has no pixels");
    return image;
}

/* pigment -> PIGMENT '{' color '}' | PIGMENT '{' image_map '}' */
Pigment pigment()
{
    checkNext(PIGMENT);
    checkNext(LBRACE);
    const Pigment paint =
        current() == IMAGE_MAP ? Pigment_createBitmap(imageMap()) : Pigment_createColor(color());
    checkNext(RBRACE);
    return paint;
}

/* finish -> FINISH '{' [ DIFFUSE number ] [ REFLECTION number ] '}' */
Finish finish()
{
    checkNext(FINISH);
    checkNext(LBRACE);
    const double diffuse = testNext(DIFFUSE) ? number() : 1.0;
    const double reflection = testNext(REFLECTION) ? number() : 0.0;
    checkNext(RBRACE);
    return Finish_create(static_cast<float>(diffuse), static_cast<float>(reflection));
}

/* modifiers -> [ pigment ] [ finish ] */
ObjectMods modifiers()
{
    const Pigment paint = current() == PIGMENT ? pigment() : Pigment_createColor({127, 127, 127});
    const Finish surface = current() == FINISH ? finish() : Finish_create(1.0f, 0.0f);
    return ObjectMods_create(paint, surface);
}

/* sphere_options -> [ POLE vector EQUATOR vector ] */
SphereOptions sphereOptions()
{
    if (!testNext(POLE))
        return SphereOptions_create({0, 1, 0}, {1, 0, 0});
    const Vector pole = vector();
    checkNext(EQUATOR);
    const Vector equator = vector();
    return SphereOptions_create(pole, equator);
}

/* sphere -> SPHERE '{' vector ',' number sphere_options modifiers '}' */
Sphere* sphere()
{
    checkNext(SPHERE);
    checkNext(LBRACE);
    const Vector center = vector();
    checkNext(COMMA);
    const float radius = static_cast<float>(number());
    const SphereOptions options = sphereOptions();
    const ObjectMods mods = modifiers();
    checkNext(RBRACE);
    const Finish surface = ObjectMods_finish(mods);
    return Sphere_create(center, radius, options.pole, options.equator, ObjectMods_pigment(mods),
                         Finish_reflection(surface), Finish_diffuse(surface));
}

/* plane -> PLANE '{' vector ',' number modifiers '}'
          | PLANE_POINT '{' vector ',' vector modifiers '}' */
Plane* plane()
{
    const bool throughPoint = current() == PLANE_POINT;
    next();
    checkNext(LBRACE);
    const Vector first = vector();
    checkNext(COMMA);
    // plane: the normal, then the z of the point (0, 0, z); plane_point: the point, then the normal
    const Vector normal = throughPoint ? vector() : first;
    const Vector point = throughPoint ? first : Vector{0, 0, static_cast<float>(number())};
    const ObjectMods mods = modifiers();
    checkNext(RBRACE);
    const Finish surface = ObjectMods_finish(mods);
    return Plane_create(normal, point, ObjectMods_pigment(mods), Finish_reflection(surface),
                        Finish_diffuse(surface));
}

/* triangle -> TRIANGLE '{' vector ',' vector ',' vector modifiers '}'
             | TRIANGLE_POINT '{' vector ',' vector ',' vector modifiers '}' */
Triangle* triangle()
{
    const bool fromEdges = current() == TRIANGLE_POINT;
    next();
    checkNext(LBRACE);
    const Vector a = vector();
    checkNext(COMMA);
    const Vector b = vector();
    checkNext(COMMA);
    const Vector c = vector();
    const ObjectMods mods = modifiers();
    checkNext(RBRACE);
    const Finish surface = ObjectMods_finish(mods);
    const Pigment paint = ObjectMods_pigment(mods);
    // triangle_point: a corner and the two edges from it
    return fromEdges ? Triangle_createFromPointAndVectors(a, b, c, paint, Finish_reflection(surface),
                                                          Finish_diffuse(surface))
                     : Triangle_createFromPoints(a, b, c, paint, Finish_reflection(surface),
                                                 Finish_diffuse(surface));
}

/* camera -> CAMERA '{' LOCATION vector SKY vector LOOK_AT vector '}' */
void camera()
{
    checkNext(CAMERA);
    checkNext(LBRACE);
    checkNext(LOCATION);
    const Vector location = vector();
    checkNext(SKY);
    const Vector sky = vector();
    checkNext(LOOK_AT);
    const Vector lookAt = vector();
    checkNext(RBRACE);
    global_camera = Camera_create(location, lookAt, sky, Parameters_zoom(global_parameters),
                                  Parameters_worldWidth(global_parameters),
                                  Parameters_worldHeight(global_parameters),
                                  Parameters_pixelWidth(global_parameters),
                                  Parameters_pixelHeight(global_parameters));
}

/* background -> BACKGROUND '{' color '}' */
void background()
{
    checkNext(BACKGROUND);
    checkNext(LBRACE);
    const Color backgroundColor = color();
    checkNext(RBRACE);
    global_background = backgroundColor;
}

/* light -> LIGHT_SOURCE '{' vector '}' */
Light light()
{
    checkNext(LIGHT_SOURCE);
    checkNext(LBRACE);
    const Light position = vector();
    checkNext(RBRACE);
    return position;
}

void insertObject(Object* object) { global_objectList = ObjectList_insert(object, global_objectList); }

/* item -> sphere | triangle | plane | camera | background | light */
void item()
{
    switch (current()) {
    case SPHERE:
        insertObject(Object_createSphere(sphere()));
        break;
    case TRIANGLE:
    case TRIANGLE_POINT:
        insertObject(Object_createTriangle(triangle()));
        break;
    case PLANE:
    case PLANE_POINT:
        insertObject(Object_createPlane(plane()));
        break;
    case CAMERA:
        camera();
        break;
    case BACKGROUND:
        background();
        break;
    case LIGHT_SOURCE: {
        const Light position = light();
        global_lightList = LightList_insert(position, global_lightList);
        break;
    }
    default:
        throw SyntaxError{};
    }
}

/* scene -> item { item } */
void scene()
{
    do
        item();
    while (current() != 0);
}

}  // namespace

int yyparse()
{
    lookahead = noToken;
    try {
        scene();
        return 0;
    } catch (const SyntaxError&) {
        // The offending token was a string nobody took.
        if (lookahead == STRING)
            std::free(yylval.string);
        lookahead = noToken;
        yyerror("parse error");
        return 1;
    }
}

int yyerror(const char* message)
{
    std::fprintf(stderr, "** line %d:%s\n", linecount, message);
    return 1;
}

void Scene_reset()
{
    Baselex_reset();
    lookahead = noToken;
    PPMFile_close(global_image_file);
    global_image_file = {};
    imageMaps.release();
    global_sceneArena.clear();
    global_parameters = {};
    global_objectList = ObjectList_createEmpty();
    global_lightList = LightList_createEmpty();
    global_background = {0, 0, 0};
    global_camera = {};
}
