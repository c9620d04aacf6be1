#include "scene/SceneNumber.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "scene/Baselex.h"

namespace {

// Whether the scanner reads text[0, length) as one number that rounds to value.
bool readsBackAs(const char* text, std::size_t length, float value)
{
    // A blank ends the number; the scan may look past the limit by the padding.
    char scanned[SceneNumber_maxLength + 1 + Baselex_padding] = {};
    std::memcpy(scanned, text, length);
    scanned[length] = ' ';
    LexState lex = Baselex_createForText(scanned, scanned + length + 1, 1);
    return Baselex_scan(lex) == NUMBER && lex.cursor == scanned + length &&
           std::bit_cast<uint32_t>(static_cast<float>(lex.number)) == std::bit_cast<uint32_t>(value);
}

}  // namespace

std::size_t SceneNumber_write(float value, char* out)
{
    // The shortest fixed text that a float conversion reads back as value. The
    // scanner rounds to a double first and then to a float, which can differ
    // where the text lies next to the midpoint of two floats; the shortest
    // text of the double then reads back exactly, as the double is the float.
    char* end = std::to_chars(out, out + SceneNumber_maxLength, value, std::chars_format::fixed).ptr;
    if (!readsBackAs(out, static_cast<std::size_t>(end - out), value))
        end = std::to_chars(out, out + SceneNumber_maxLength, static_cast<double>(value), std::chars_format::fixed).ptr;
    return static_cast<std::size_t>(end - out);
}

std::string SceneNumber_text(float value)
{
    char text[SceneNumber_maxLength];
    return std::string(text, SceneNumber_write(value, text));
}
