// The scene parser: reads the lexer's tokens and builds the scene into the
// globals below as each clause is completed.
#pragma once

#include <cstdint>
#include <optional>

#include "geometry/Color.h"
#include "geometry/LightList.h"
#include "geometry/ObjectList.h"
#include "image/PPMFile.h"
#include "geometry/Object.h"
#include "render/Camera.h"
#include "scene/Baselex.h"
#include "scene/ParseOptions.h"
#include "tracer/Parameters.h"

// Set by the driver before parsing; the camera item copies its view settings.
extern Parameters global_parameters;
// Every object and light item goes to the head of its list.
extern ObjectList global_objectList;
extern LightList global_lightList;
// Black unless a background item sets it; the last one wins.
extern Color global_background;
// All zero unless a camera item sets it; the last one wins.
extern Camera global_camera;
// The file of the image map being read.
extern PPMFile global_image_file;

// Reads the whole scene from the lexer: 0 when the input is one valid scene,
// 1 after a syntax error, which is reported once through yyerror and leaves
// every item completed before it in the scene. Carried out as
// ParseOptions_default() says.
int yyparse();
// The same carried out as options say: on several threads the text read so
// far is parsed in chunks side by side, with every effect (image maps read,
// fatal errors, the syntax error and its line) and the scene built exactly
// as on one thread; a silent parse reports nothing on standard error.
int yyparseWithOptions(ParseOptions options);
// Writes "** line %d:%s\n" with linecount and message to standard error; returns 1.
// The parse sets linecount to its scan's line count when it ends.
int yyerror(const char* message);

// The operands the grammar names: what a syntax error read last and what a
// SceneObserver is told.
enum class Operand : uint8_t {
    NONE,
    SPHERE_CENTRE,
    SPHERE_RADIUS,
    POLE,
    EQUATOR,
    PLANE_NORMAL,
    PLANE_Z,
    PLANE_POINT,
    FIRST_CORNER,
    SECOND_CORNER,
    THIRD_CORNER,
    CORNER,
    FIRST_EDGE,
    SECOND_EDGE,
    LOCATION,
    SKY,
    LOOK_AT,
    LIGHT_POSITION,
    RGB,
    RED,
    GREEN,
    BLUE,
    DIFFUSE,
    REFLECTION,
    FILE_NAME,
};

// The operand's name in a sentence, as "the sphere's centre".
const char* Operand_name(Operand operand);

// Where the grammar stood at a syntax error, raised at the first token that
// cannot continue the scene: every token that could have continued it there,
// and what was read last, as "'<' of" the sphere's centre or "the pigment".
struct SceneSyntaxError {
    uint64_t expected;  // Baseparse_tokenBit of each token
    const char* after;  // null before the first token
    Operand of;         // the operand after lies in, or NONE
};

// The bit of a token (0, or LBRACE to EQUATOR) in SceneSyntaxError::expected.
constexpr uint64_t Baseparse_tokenBit(int token)
{
    return token == 0 ? 1 : uint64_t{1} << (token - LBRACE + 1);
}

// The keywords an item starts with, each one's bit.
inline constexpr uint64_t Baseparse_itemKeywords =
    Baseparse_tokenBit(SPHERE) | Baseparse_tokenBit(TRIANGLE) | Baseparse_tokenBit(TRIANGLE_POINT) |
    Baseparse_tokenBit(PLANE) | Baseparse_tokenBit(PLANE_POINT) | Baseparse_tokenBit(CAMERA) |
    Baseparse_tokenBit(BACKGROUND) | Baseparse_tokenBit(LIGHT_SOURCE);

// Told of a scene as the grammar reads it, by a program that checks a scene
// rather than renders it; each call comes when the tracer's parse would act.
class SceneObserver {
public:
    virtual ~SceneObserver() = default;
    // An item begins with its keyword token at.
    virtual void item(int token, TokenPosition at) = 0;
    virtual void vector(Operand operand, Vector value, TokenPosition at) = 0;
    virtual void number(Operand operand, double value, TokenPosition at) = 0;
    // The image map named by the string at, read as a run reads it but with
    // no pixel lines; failure is the reader's message, null when it was read.
    virtual void imageMap(const char* path, TokenPosition at, const char* failure) = 0;
    // The object an item's constructor made, or null with its message.
    virtual void object(Object* object, const char* failure) = 0;
    virtual void light(Light position) = 0;
    virtual void camera(Camera camera) = 0;
    virtual void background(Color color) = 0;
};

// Reads the scene of lex on one thread, as yyparse would with the same
// global_parameters, telling observer instead of building the globals;
// nothing is printed. The syntax error, if any, with lex.position at its
// token. The image maps read stay until Scene_reset.
std::optional<SceneSyntaxError> Baseparse_observe(LexState& lex, SceneObserver& observer);

// Forgets the scene, the image maps and the lexer's state, and sets the
// globals back to their initial values, so that tests and fuzzers can read
// several scenes in one process. A run never calls it.
void Scene_reset();
