// The scene language as recursive descent over one scan, each function
// headed by its production; a Builder decides what each completed item does.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "geometry/Color.h"
#include "geometry/Finish.h"
#include "geometry/ObjectMods.h"
#include "geometry/Pigment.h"
#include "geometry/SphereOptions.h"
#include "image/Bitmap.h"
#include "scene/Baselex.h"
#include "scene/Baseparse.h"
#include "scene/SceneClauses.h"
#include "scene/SceneNotes.h"

inline constexpr int Grammar_noToken = -1;

// saturated to a byte; NaN gives 0.
inline unsigned char Grammar_colorComponent(double value)
{
    const double scaled = value * 255.0;
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 255.0)
        return 255;
    return static_cast<unsigned char>(scaled);
}

// The recursive descent over one scan. The Builder decides what an item's
// completion does: SceneBuilder builds it into the scene globals at once,
// ChunkBuilder keeps it for a later join, ObserverBuilder tells a
// SceneObserver. The look-ahead token is scanned only when a rule needs it,
// so an item's constructor and insertion (and an image map's reading) run
// before the token after its closing brace is scanned.
//
// For the syntax error's description the grammar keeps, when the Builder
// describes errors, the tokens it has tried at the look-ahead since the last
// one it took, and a phrase for what it took last; the tracer's own parse
// does without (it is a few per cent of the parse).
template <typename Builder>
class Grammar {
public:
    Grammar(LexState& lex, Builder& builder) : lex_(lex), builder_(builder) {}

    int current()
    {
        if (lookahead_ == Grammar_noToken)
            lookahead_ = Baselex_scan(lex_);
        return lookahead_;
    }

    // Forgets the look-ahead token after a failure, with the string it may hold.
    void discard()
    {
        if (lookahead_ == STRING)
            std::free(lex_.string);
        lookahead_ = Grammar_noToken;
    }

    // Whether the look-ahead is token; if not, token is one more that could
    // have continued the scene here.
    bool at(int token)
    {
        if (current() == token)
            return true;
        if constexpr (Builder::describesErrors)
            expected_ |= Baseparse_tokenBit(token);
        return false;
    }

    [[noreturn]] void fail() { throw SceneSyntaxError{expected_, after_, of_}; }

    /* item -> sphere | triangle | plane | camera | background | light */
    void item()
    {
        switch (current()) {
        case SPHERE: {
            const SphereClause clause = sphere();
            note(&SceneNotes::anySphere);
            if (clause.radius < 0)
                note(&SceneNotes::negativeRadius);
            builder_.object([&] { return buildSphere(clause); });
            break;
        }
        case TRIANGLE:
        case TRIANGLE_POINT: {
            const TriangleClause clause = triangle();
            builder_.object([&] { return buildTriangle(clause); });
            break;
        }
        case PLANE:
        case PLANE_POINT: {
            const PlaneClause clause = plane();
            if (Pigment_type(clause.mods.pigment) == PIGMENT_BITMAP)
                note(&SceneNotes::imageMapOnPlane);
            builder_.object([&] { return buildPlane(clause); });
            break;
        }
        case CAMERA:
            camera();
            break;
        case BACKGROUND:
            background();
            break;
        case LIGHT_SOURCE:
            builder_.light(light());
            break;
        default:
            if constexpr (Builder::describesErrors)
                expected_ |= Baseparse_itemKeywords;
            fail();
        }
    }

private:
    // Takes the look-ahead, read as after (of the operand of).
    void take(const char* after, Operand of = Operand::NONE)
    {
        lookahead_ = Grammar_noToken;
        if constexpr (Builder::describesErrors) {
            expected_ = 0;
            after_ = after;
            of_ = of;
        }
    }

    void check(int token)
    {
        if (!at(token))
            fail();
    }

    void expect(int token, const char* after, Operand of = Operand::NONE)
    {
        check(token);
        take(after, of);
    }

    bool accept(int token, const char* after)
    {
        if (!at(token))
            return false;
        take(after);
        return true;
    }

    // Flags for SceneNotes, set the first time; the parse builds the same either way.
    void note(std::atomic<bool> SceneNotes::*flag)
    {
        if (builder_.notes != nullptr && !(builder_.notes->*flag).load(std::memory_order_relaxed))
            (builder_.notes->*flag).store(true, std::memory_order_relaxed);
    }

    // In the type the colour was read in: the rgb vector's floats, the numbers' doubles.
    template <typename Real>
    void noteColor(Real red, Real green, Real blue)
    {
        if (red < 0 || red > 1 || green < 0 || green > 1 || blue < 0 || blue > 1)
            note(&SceneNotes::colorOutsideRange);
    }

    /* number -> NUMBER */
    double number(Operand operand)
    {
        check(NUMBER);
        const double value = lex_.number;
        builder_.number(operand, value, lex_.position);
        take(Operand_name(operand));
        return value;
    }

    /* vector -> '<' number ',' number ',' number '>' */
    Vector vector(Operand operand)
    {
        expect(LANGLE, "'<' of", operand);
        const TokenPosition start = lex_.position;
        // Most vectors are plain text on one line: scanned whole, their
        // tokens cost no trip each through the scanner and the grammar.
        double components[3];
        if (Baselex_scanVectorRest(lex_, components)) {
            lookahead_ = RANGLE;
        } else {
            components[0] = component("the x of", operand);
            expect(COMMA, "',' of", operand);
            components[1] = component("the y of", operand);
            expect(COMMA, "',' of", operand);
            components[2] = component("the z of", operand);
        }
        check(RANGLE);
        const Vector value = Vector_createFromCartesian(
            static_cast<float>(components[0]), static_cast<float>(components[1]), static_cast<float>(components[2]));
        builder_.vector(operand, value, start);
        take(Operand_name(operand));
        return value;
    }

    // A number inside a vector, read as after of the vector's operand.
    double component(const char* after, Operand of)
    {
        check(NUMBER);
        const double value = lex_.number;
        take(after, of);
        return value;
    }

    /* color -> COLOR RED number GREEN number BLUE number | COLOR RGB vector */
    Color color()
    {
        expect(COLOR, "'color'");
        if (accept(RGB, "'rgb'")) {
            // from the components already rounded to float
            const Vector rgb = vector(Operand::RGB);
            noteColor(rgb.x, rgb.y, rgb.z);
            return {Grammar_colorComponent(rgb.x), Grammar_colorComponent(rgb.y), Grammar_colorComponent(rgb.z)};
        }
        expect(RED, "'red'");
        const double red = number(Operand::RED);
        expect(GREEN, "'green'");
        const double green = number(Operand::GREEN);
        expect(BLUE, "'blue'");
        const double blue = number(Operand::BLUE);
        noteColor(red, green, blue);
        return {Grammar_colorComponent(red), Grammar_colorComponent(green), Grammar_colorComponent(blue)};
    }

    /* image_map -> IMAGE_MAP '{' PPM STRING '}' */
    Bitmap imageMap()
    {
        expect(IMAGE_MAP, "'image_map'");
        expect(LBRACE, "'{' of the image map");
        expect(PPM, "'ppm'");
        check(STRING);
        std::unique_ptr<char, decltype(&std::free)> path(lex_.string, &std::free);
        const TokenPosition pathAt = lex_.position;
        take(Operand_name(Operand::FILE_NAME));
        expect(RBRACE, "the image map");
        return builder_.imageMap(path.get(), pathAt);
    }

    /* pigment -> PIGMENT '{' color '}' | PIGMENT '{' image_map '}' */
    Pigment pigment()
    {
        expect(PIGMENT, "'pigment'");
        expect(LBRACE, "'{' of the pigment");
        const Pigment paint = at(IMAGE_MAP) ? Pigment_createBitmap(imageMap()) : Pigment_createColor(color());
        expect(RBRACE, "the pigment");
        return paint;
    }

    /* finish -> FINISH '{' [ DIFFUSE number ] [ REFLECTION number ] '}' */
    Finish finish()
    {
        expect(FINISH, "'finish'");
        expect(LBRACE, "'{' of the finish");
        const double diffuse = accept(DIFFUSE, "'diffuse'") ? number(Operand::DIFFUSE) : 1.0;
        const double reflection = accept(REFLECTION, "'reflection'") ? number(Operand::REFLECTION) : 0.0;
        expect(RBRACE, "the finish");
        return Finish_create(static_cast<float>(diffuse), static_cast<float>(reflection));
    }

    /* modifiers -> [ pigment ] [ finish ] */
    ObjectMods modifiers()
    {
        const Pigment paint = at(PIGMENT) ? pigment() : Pigment_createColor({127, 127, 127});
        const Finish surface = at(FINISH) ? finish() : Finish_create(1.0f, 0.0f);
        return ObjectMods_create(paint, surface);
    }

    /* sphere_options -> [ POLE vector EQUATOR vector ] */
    SphereOptions sphereOptions()
    {
        if (!accept(POLE, "'pole'"))
            return SphereOptions_create({0, 1, 0}, {1, 0, 0});
        const Vector pole = vector(Operand::POLE);
        expect(EQUATOR, "'equator'");
        const Vector equator = vector(Operand::EQUATOR);
        return SphereOptions_create(pole, equator);
    }

    /* sphere -> SPHERE '{' vector ',' number sphere_options modifiers '}' */
    SphereClause sphere()
    {
        expect(SPHERE, "'sphere'");
        expect(LBRACE, "'{' of the sphere");
        const Vector center = vector(Operand::SPHERE_CENTRE);
        expect(COMMA, "',' of the sphere");
        const float radius = static_cast<float>(number(Operand::SPHERE_RADIUS));
        const SphereOptions options = sphereOptions();
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the sphere");
        return {center, radius, options, mods};
    }

    /* plane -> PLANE '{' vector ',' number modifiers '}'
              | PLANE_POINT '{' vector ',' vector modifiers '}' */
    PlaneClause plane()
    {
        const bool throughPoint = current() == PLANE_POINT;
        take(throughPoint ? "'plane_point'" : "'plane'");
        expect(LBRACE, "'{' of the plane");
        const Vector first = vector(throughPoint ? Operand::PLANE_POINT : Operand::PLANE_NORMAL);
        expect(COMMA, "',' of the plane");
        // plane: the normal, then the z of the point (0, 0, z); plane_point: the point, then the normal
        const Vector normal = throughPoint ? vector(Operand::PLANE_NORMAL) : first;
        const Vector point = throughPoint ? first : Vector{0, 0, static_cast<float>(number(Operand::PLANE_Z))};
        if (!throughPoint && normal.z == 0 && point.z != 0)
            note(&SceneNotes::idlePlaneNumber);
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the plane");
        return {normal, point, mods};
    }

    /* triangle -> TRIANGLE '{' vector ',' vector ',' vector modifiers '}'
                 | TRIANGLE_POINT '{' vector ',' vector ',' vector modifiers '}' */
    TriangleClause triangle()
    {
        const bool fromEdges = current() == TRIANGLE_POINT;
        take(fromEdges ? "'triangle_point'" : "'triangle'");
        expect(LBRACE, "'{' of the triangle");
        const Vector a = vector(fromEdges ? Operand::CORNER : Operand::FIRST_CORNER);
        expect(COMMA, "',' of the triangle");
        const Vector b = vector(fromEdges ? Operand::FIRST_EDGE : Operand::SECOND_CORNER);
        expect(COMMA, "',' of the triangle");
        const Vector c = vector(fromEdges ? Operand::SECOND_EDGE : Operand::THIRD_CORNER);
        const ObjectMods mods = modifiers();
        expect(RBRACE, "the triangle");
        return {fromEdges, a, b, c, mods};
    }

    /* camera -> CAMERA '{' LOCATION vector SKY vector LOOK_AT vector '}' */
    void camera()
    {
        expect(CAMERA, "'camera'");
        expect(LBRACE, "'{' of the camera");
        expect(LOCATION, "'location'");
        const Vector location = vector(Operand::LOCATION);
        expect(SKY, "'sky'");
        const Vector sky = vector(Operand::SKY);
        expect(LOOK_AT, "'look_at'");
        const Vector lookAt = vector(Operand::LOOK_AT);
        expect(RBRACE, "the camera");
        builder_.camera(buildCamera(location, sky, lookAt));
    }

    /* background -> BACKGROUND '{' color '}' */
    void background()
    {
        expect(BACKGROUND, "'background'");
        expect(LBRACE, "'{' of the background");
        const Color backgroundColor = color();
        expect(RBRACE, "the background");
        builder_.background(backgroundColor);
    }

    /* light -> LIGHT_SOURCE '{' vector '}' */
    Light light()
    {
        expect(LIGHT_SOURCE, "'light_source'");
        expect(LBRACE, "'{' of the light");
        const Light position = vector(Operand::LIGHT_POSITION);
        expect(RBRACE, "the light");
        return position;
    }

    LexState& lex_;
    Builder& builder_;
    int lookahead_ = Grammar_noToken;
    uint64_t expected_ = 0;
    const char* after_ = nullptr;
    Operand of_ = Operand::NONE;
};
