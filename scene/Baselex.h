// The scene lexer: cuts scene text into tokens, with their values, positions
// and the line count the parser's error messages name.
#pragma once

#include <cstdint>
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

// Where a token starts. For a token that spans lines (a string holding
// newlines) errorLine is its last line, the one a parse error at it names;
// for every other token it is line.
struct TokenPosition {
    int32_t line;       // from 1
    int32_t column;     // in bytes from 1; a tab counts one
    int32_t errorLine;
};

class SceneInput;

// The whole state of one scan: where it is, the line count and the token
// just scanned. The text lies in [cursor, limit) with a NUL at limit and at
// least Baselex_padding readable bytes behind it. With a SceneInput the scan
// reads on at the limit; without one the text at hand is all it may see, and
// a token that reaches the limit raises LexTextEnd (a part of the text cut
// out for a thread of its own).
struct LexState {
    const char* cursor;
    const char* limit;
    int32_t line;          // newlines passed, plus 1
    uintptr_t lineStart;   // address of the current line's first byte
    SceneInput* text;
    TokenPosition position;  // of the last token
    double number;           // NUMBER's value
    char* string;            // STRING's value: a malloc'd copy the parser frees
};

// Raised by a scan without a SceneInput when a token, a comment or a blank run
// reaches the limit: what it is depends on text not at hand.
struct LexTextEnd {};

// Readable bytes a scan may look at behind the limit (the word-wide digit scan).
constexpr int Baselex_padding = 16;

// The text a keyword or punctuation token always stands for ("color" for
// COLOR); null for the tokens with text of their own and the end of input.
const char* Baselex_tokenText(int token);

// A scan of the text [begin, limit) on its own (see LexState), starting on line.
LexState Baselex_createForText(const char* begin, const char* limit, int32_t line);

// Scans the next token: its number (0 at the end of input), with its position
// in state.position and its value in state.number or state.string.
int Baselex_scan(LexState& state);

// Just after a '<': when the rest of a vector, number ',' number ',' number
// '>', lies in the text at hand with nothing but blanks between its tokens,
// scans it whole, puts the numbers' values in components and leaves the
// state as the scans of its tokens one by one would (the '>' the last token)
// and returns true; otherwise changes nothing and returns false, for the
// tokens to be scanned one by one.
bool Baselex_scanVectorRest(LexState& state, double (&components)[3]);

// The first place just behind a '}' in [from, to) that is followed by blanks
// and newlines only and then a whole item keyword, all before limit; null when
// there is none. Where the text before is a valid scene, such a place is an
// item boundary or lies inside a string or a comment.
const char* Baselex_findItemBoundary(const char* from, const char* to, const char* limit);

// The classic interface, over the process's one scan of yyin.

// Set by yylex for NUMBER (number) and STRING (string); other tokens leave it.
extern SceneValue yylval;
// The line being read, from 1; newlines inside a string count once it is scanned.
extern int linecount;
// The input; standard input when still null at the first call of yylex.
extern FILE* yyin;
// The position of the token yylex returned last.
extern TokenPosition yylloc;

// The next token's number, or 0 at the end of input.
int yylex();
// Consulted at the end of input: there is never a further input, so always 1.
int yywrap();
// Raises the scanner's own FatalError (status 2) with message.
[[noreturn]] void yy_fatal_error(const char* message);

// The process's scan of yyin, made on first use: the parser drives it
// directly, and a parse on several threads moves it over the parts it has
// read on other threads.
LexState& Baselex_input();

// Forgets the buffer, the input and the line count, so that another scene can
// be scanned in the same process (tests and fuzzers; a run never needs it).
void Baselex_reset();
