// Hints for the syntax errors a newcomer meets where the scene language
// differs from what other languages take: what it wants instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scene/Baselex.h"

// A token of a scene text: its number (0 at the end of input), where its
// bytes lie in the text and where it starts.
struct TextToken {
    int token;
    size_t offset;
    size_t length;
    TokenPosition at;
};

// The hint for a syntax error at offending in text, previous being the token
// before it (token 0 and length 0 when there is none); empty where none fits.
// Hints: a number with an exponent, a number starting or ending with '.' or
// with a '+', a block comment, a byte-order mark, a string that is never
// closed or that runs over lines.
std::string SyntaxHint_for(std::string_view text, const TextToken& offending, const TextToken& previous);

// Whether text starts with a UTF-8 byte-order mark.
bool SyntaxHint_hasByteOrderMark(std::string_view text);
