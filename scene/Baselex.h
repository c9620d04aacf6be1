// The scene lexer: cuts the scene text read from yyin into tokens, with their
// values in yylval, and counts lines for the parser's error messages.
#pragma once

#include <cstdio>

#include "scene/SceneValue.h"

// Token numbers; 0 is the end of input.
enum : int {
    LBRACE = 257,
    RBRACE = 258,
    LANGLE = 259,
    RANGLE = 260,
    COMMA = 261,
    NUMBER = 262,
    STRING = 263,
    IDENTIFIER = 264,
    BADCHAR = 265,
    SPHERE = 266,
    PIGMENT = 267,
    COLOR = 268,
    FINISH = 269,
    TRIANGLE = 270,
    TRIANGLE_POINT = 271,
    DIFFUSE = 272,
    REFLECTION = 273,
    RED = 274,
    GREEN = 275,
    BLUE = 276,
    LOCATION = 277,
    LOOK_AT = 278,
    BACKGROUND = 279,
    CAMERA = 280,
    RGB = 281,
    SKY = 282,
    LIGHT_SOURCE = 283,
    PLANE = 284,
    PLANE_POINT = 285,
    IMAGE_MAP = 286,
    PPM = 287,
    POLE = 288,
    EQUATOR = 289,
};

// Set by yylex for NUMBER (number) and STRING (string); other tokens leave it.
extern SceneValue yylval;
// The line being read, from 1; newlines inside a string count once it is scanned.
extern int linecount;
// The input; standard input when still null at the first call of yylex.
extern FILE* yyin;

// The next token's number, or 0 at the end of input.
int yylex();
// Consulted at the end of input: there is never a further input, so always 1.
int yywrap();
// Raises the scanner's own FatalError (status 2) with message.
[[noreturn]] void yy_fatal_error(const char* message);

// Forgets the buffer, the input and the line count, so that another scene can
// be scanned in the same process (tests and fuzzers; a run never needs it).
void Baselex_reset();
