/*
 * Runs the scene grammar over a lexer's text, either building the scene or telling an observer of
 * it. Each way in catches the SceneSyntaxError the grammar throws, drops the look-ahead and turns
 * the error into its return value; other exceptions pass through. New objects and lights go onto
 * the lists already there, so a second scene in one process needs Scene_reset first.
 */
#include "scene/Baseparse.h"

#include <cstdio>
#include <optional>

#include "geometry/Arena.h"
#include "scene/Baselex.h"
#include "scene/Grammar.h"
#include "scene/SceneBuilders.h"
#include "scene/SceneParse.h"

Parameters global_parameters;
ObjectList global_objectList;
LightList global_lightList;
Color global_background;
Camera global_camera;
// Holds an open file only while readImageMap runs, which puts back an empty value on success and
// on FatalError.
PPMFile global_image_file;

int yyparse() { return yyparseWithOptions(ParseOptions_default()); }

int yyparseWithOptions(ParseOptions options)
{
    LexState& lex = Baselex_input();
    // On one thread, the scene's records fill the global arenas' blocks in turn.
    const bool alone = options.threadCount < 2;
    global_sceneArena.setFaultsInBlocks(alone);
    global_listArena.setFaultsInBlocks(alone);
    SceneParse parse(lex, options);
    try {
        parse.scene();
        linecount = lex.line;
        return 0;
    } catch (const SceneSyntaxError&) {
        // A STRING that fails here still has its text in the look-ahead, and discard frees it; a
        // file name already taken has cleared the look-ahead, so it is not freed twice.
        parse.grammar().discard();
        // Set before yyerror, which prints this global and would otherwise name an old line.
        linecount = lex.line;
        if (!options.silent)
            yyerror("parse error");
        return 1;
    }
}

std::optional<SceneSyntaxError> Baseparse_observe(LexState& lex, SceneObserver& observer)
{
    ObserverBuilder builder{observer};
    Grammar<ObserverBuilder> grammar(lex, builder);
    try {
        /* scene -> item { item } */
        do {
            // Scans the token first, so that lex.position is this token's. The body runs at least
            // once, so empty input reaches item() with token 0 and is a syntax error.
            const int keyword = grammar.current();
            observer.item(keyword, lex.position);
            grammar.item();
        } while (!grammar.at(0));
        return std::nullopt;
    } catch (const SceneSyntaxError& error) {
        grammar.discard();
        return error;
    }
}

const char* Operand_name(Operand operand)
{
    // The names are literals, so a SceneSyntaxError can keep the pointer after the grammar is
    // gone.
    switch (operand) {
    case Operand::NONE:
        break;
    case Operand::SPHERE_CENTRE:
        return "the sphere's centre";
    case Operand::SPHERE_RADIUS:
        return "the sphere's radius";
    case Operand::POLE:
        return "the sphere's pole";
    case Operand::EQUATOR:
        return "the sphere's equator";
    case Operand::PLANE_NORMAL:
        return "the plane's normal";
    case Operand::PLANE_Z:
        return "the plane's z";
    case Operand::PLANE_POINT:
        return "the plane's point";
    case Operand::FIRST_CORNER:
        return "the triangle's first corner";
    case Operand::SECOND_CORNER:
        return "the triangle's second corner";
    case Operand::THIRD_CORNER:
        return "the triangle's third corner";
    case Operand::CORNER:
        return "the triangle's corner";
    case Operand::FIRST_EDGE:
        return "the triangle's first edge";
    case Operand::SECOND_EDGE:
        return "the triangle's second edge";
    case Operand::LOCATION:
        return "the camera's location";
    case Operand::SKY:
        return "the camera's sky";
    case Operand::LOOK_AT:
        return "the camera's look_at";
    case Operand::LIGHT_POSITION:
        return "the light's position";
    case Operand::RGB:
        return "the rgb colour";
    case Operand::RED:
        return "the red";
    case Operand::GREEN:
        return "the green";
    case Operand::BLUE:
        return "the blue";
    case Operand::DIFFUSE:
        return "the diffuse";
    case Operand::REFLECTION:
        return "the reflection";
    case Operand::FILE_NAME:
        return "the image map's file name";
    }
    return "";
}

int yyerror(const char* message)
{
    std::fprintf(stderr, "** line %d:%s\n", linecount, message);
    return 1;
}

void Scene_reset()
{
    Baselex_reset();
    PPMFile_close(global_image_file);
    global_image_file = {};
    SceneBuilders_releaseImageMaps();
    // Records and list nodes live in these arenas, so both lists are emptied below; an old head
    // would point into cleared memory.
    global_sceneArena.clear();
    global_listArena.clear();
    global_parameters = {};
    global_objectList = ObjectList_createEmpty();
    global_lightList = LightList_createEmpty();
    global_background = {0, 0, 0};
    global_camera = {};
}
