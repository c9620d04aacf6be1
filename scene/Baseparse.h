// The scene parser: reads the lexer's tokens and builds the scene into the
// globals below as each clause is completed.
#pragma once

#include "geometry/Color.h"
#include "geometry/LightList.h"
#include "geometry/ObjectList.h"
#include "image/PPMFile.h"
#include "render/Camera.h"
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
// as on one thread.
int yyparseWithOptions(ParseOptions options);
// Writes "** line %d:%s\n" with linecount and message to standard error; returns 1.
// The parse sets linecount to its scan's line count when it ends.
int yyerror(const char* message);

// Forgets the scene, the image maps and the lexer's state, and sets the
// globals back to their initial values, so that tests and fuzzers can read
// several scenes in one process. A run never calls it.
void Scene_reset();
