#include "scene/Baselex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Error.h"
#include "scene/SceneInput.h"

SceneValue yylval;
int linecount = 1;
FILE* yyin = nullptr;
TokenPosition yylloc = {1, 1, 1};

namespace {

enum CharClass : unsigned char {
    OTHER,
    BLANK,
    NEWLINE,
    NUL,
    LETTER,
    DIGIT,
    MINUS,
    QUOTE,
    SLASH,
    OPEN_BRACE,
    CLOSE_BRACE,
    OPEN_ANGLE,
    CLOSE_ANGLE,
    SEPARATOR,
};

constexpr std::array<CharClass, 256> charClasses = [] {
    std::array<CharClass, 256> classes{};
    for (int c = 'a'; c <= 'z'; ++c)
        classes[c] = LETTER;
    for (int c = 'A'; c <= 'Z'; ++c)
        classes[c] = LETTER;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] = DIGIT;
    classes['_'] = LETTER;
    classes[' '] = BLANK;
    classes['\t'] = BLANK;
    classes['\r'] = BLANK;
    classes['\n'] = NEWLINE;
    classes['\0'] = NUL;
    classes['-'] = MINUS;
    classes['"'] = QUOTE;
    classes['/'] = SLASH;
    classes['{'] = OPEN_BRACE;
    classes['}'] = CLOSE_BRACE;
    classes['<'] = OPEN_ANGLE;
    classes['>'] = CLOSE_ANGLE;
    classes[','] = SEPARATOR;
    return classes;
}();

inline CharClass classOf(char c) { return charClasses[static_cast<unsigned char>(c)]; }

struct Keyword {
    std::string_view text;
    int token;
};

// Sorted by length, so that a run is compared only with the keywords of its length.
constexpr Keyword keywords[] = {
    {"red", RED},
    {"rgb", RGB},
    {"sky", SKY},
    {"ppm", PPM},
    {"blue", BLUE},
    {"pole", POLE},
    {"color", COLOR},
    {"green", GREEN},
    {"plane", PLANE},
    {"sphere", SPHERE},
    {"colour", COLOR},
    {"finish", FINISH},
    {"camera", CAMERA},
    {"pigment", PIGMENT},
    {"diffuse", DIFFUSE},
    {"look_at", LOOK_AT},
    {"equator", EQUATOR},
    {"triangle", TRIANGLE},
    {"location", LOCATION},
    {"image_map", IMAGE_MAP},
    {"reflection", REFLECTION},
    {"background", BACKGROUND},
    {"plane_point", PLANE_POINT},
    {"light_source", LIGHT_SOURCE},
    {"triangle_point", TRIANGLE_POINT},
};

constexpr size_t longestKeyword = 14;
constexpr size_t keywordCount = std::size(keywords);
static_assert(std::is_sorted(std::begin(keywords), std::end(keywords),
                             [](const Keyword& a, const Keyword& b) {
                                 return a.text.size() < b.text.size();
                             }) &&
              std::size(keywords[keywordCount - 1].text) == longestKeyword);

// firstOfLength[n] is the index of the first keyword at least n long.
constexpr std::array<size_t, longestKeyword + 2> firstOfLength = [] {
    std::array<size_t, longestKeyword + 2> first{};
    for (size_t n = 0; n < first.size(); ++n) {
        size_t i = 0;
        while (i < keywordCount && keywords[i].text.size() < n)
            ++i;
        first[n] = i;
    }
    return first;
}();

int keywordOrIdentifier(const char* text, size_t length)
{
    if (length > longestKeyword)
        return IDENTIFIER;
    for (size_t i = firstOfLength[length]; i < firstOfLength[length + 1]; ++i)
        if (keywords[i].text[0] == text[0] && std::memcmp(keywords[i].text.data(), text, length) == 0)
            return keywords[i].token;
    return IDENTIFIER;
}

bool startsAnItem(int token)
{
    switch (token) {
    case SPHERE:
    case TRIANGLE:
    case TRIANGLE_POINT:
    case PLANE:
    case PLANE_POINT:
    case CAMERA:
    case BACKGROUND:
    case LIGHT_SOURCE:
        return true;
    default:
        return false;
    }
}

// Moves the scan on to more text behind the limit; the token in progress
// starts at tokenStart, which follows it. False at the end of the input.
bool readOn(LexState& state, const char*& tokenStart)
{
    if (state.text == nullptr)
        throw LexTextEnd{};
    return state.text->fill(state, tokenStart);
}

// The byte at offset n of the token starting at start, reading on as needed;
// -1 when the input ends before it.
int peek(LexState& state, const char*& start, size_t n)
{
    while (start + n >= state.limit)
        if (!readOn(state, start))
            return -1;
    return static_cast<unsigned char>(start[n]);
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Extends a run of one class from offset n of the token and returns the
// offset after it. The class is never NUL, so the sentinel ends the inner loop.
size_t runEnd(LexState& state, const char*& start, size_t n, CharClass runClass)
{
    for (;;) {
        while (classOf(start[n]) == runClass)
            ++n;
        if (start + n < state.limit || !readOn(state, start))
            return n;
    }
}

static_assert(std::endian::native == std::endian::little, "the digit words are read little-endian");

constexpr uint64_t asciiZeros = 0x3030303030303030;

uint64_t wordAt(const char* p)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the eight bytes at p, from the first, are digits. A byte is a
// digit when it minus '0' is below 10; a borrow or carry only ever runs
// upwards, past the first byte that is not a digit.
int leadingDigits(const char* p)
{
    const uint64_t values = wordAt(p) - asciiZeros;
    const uint64_t nonDigits = (values | (values + 0x7676767676767676)) & 0x8080808080808080;
    return nonDigits == 0 ? 8 : std::countr_zero(nonDigits) >> 3;
}

// The end of a run of digits from offset n of the token, eight bytes a step.
size_t digitRunEnd(LexState& state, const char*& start, size_t n)
{
    for (;;) {
        int count;
        do {
            count = leadingDigits(start + n);
            n += static_cast<size_t>(count);
        } while (count == 8);
        if (start + n < state.limit || !readOn(state, start))
            return n;
    }
}

// The integer the count (1 to 8) digits at p spell: the digits are moved to
// the top of the word, behind zeros, and then pairs, quads and the two halves
// are combined, the first digit the most significant.
uint64_t digitsValue(const char* p, int count)
{
    uint64_t v = (wordAt(p) - asciiZeros) << (8 * (8 - count));
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

constexpr uint64_t powersOfTenUpTo8[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr uint64_t largestExactInteger = uint64_t{1} << 53;

// Appends count digits to mantissa, up to eight at a step; false as soon as
// the value passes 2^53, beyond which a double misses integers.
bool appendDigits(uint64_t& mantissa, const char* digits, size_t count)
{
    while (count > 0) {
        const int step = count < 8 ? static_cast<int>(count) : 8;
        uint64_t scaled;
        if (__builtin_mul_overflow(mantissa, powersOfTenUpTo8[step], &scaled) ||
            __builtin_add_overflow(scaled, digitsValue(digits, step), &mantissa))
            return false;
        if (mantissa > largestExactInteger)
            return false;
        digits += step;
        count -= static_cast<size_t>(step);
    }
    return true;
}

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The sign set without a branch: half the numbers of a scene are negative,
// in no order a branch could learn.
double withSign(double magnitude, bool negative)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(magnitude) | uint64_t{negative} << 63);
}

// The nearest double to the number text[0, length): an optional minus from
// firstDigit on, digits to integerEnd, then a point and digits. When all its
// digits form an integer of at most 2^53 and at most 22 of them follow the
// point, that integer and the power of ten are exact doubles and one
// correctly rounded division gives exactly what strtod gives; other texts go
// to from_chars, which is exact too, and the few beyond the range of a
// double to strtod itself for its infinity or underflow.
double decimalValue(const char* text, size_t firstDigit, size_t integerEnd, size_t length)
{
    const size_t fractionDigits = length > integerEnd ? length - integerEnd - 1 : 0;
    uint64_t mantissa = 0;
    if (fractionDigits < std::size(exactPowersOfTen) &&
        appendDigits(mantissa, text + firstDigit, integerEnd - firstDigit) &&
        appendDigits(mantissa, text + integerEnd + 1, fractionDigits)) {
        return withSign(static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits], firstDigit == 1);
    }
    double value = 0;
    if (std::from_chars(text, text + length, value).ec == std::errc{})
        return value;
    return std::strtod(std::string(text, length).c_str(), nullptr);
}

int32_t columnOf(const LexState& state, const char* start)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(start) - state.lineStart + 1);
}

// Ends the scan of a token of length bytes at start.
int accept(LexState& state, const char* start, size_t length, int token)
{
    state.position = {state.line, columnOf(state, start), state.line};
    state.cursor = start + length;
    return token;
}

int identifier(LexState& state, const char* start)
{
    const size_t length = runEnd(state, start, 1, LETTER);
    return accept(state, start, length, keywordOrIdentifier(start, length));
}

// digits [ "." digits ], from the first digit at offset firstDigit (after a
// minus sign when it is 1). Most numbers have fewer than eight digits on
// either side of the point and lie whole in the text at hand: one word each.
int number(LexState& state, const char* start, size_t firstDigit)
{
    const char* integer = start + firstDigit;
    const int integerDigits = leadingDigits(integer);
    const char* point = integer + integerDigits;
    if (integerDigits < 8 && point + 1 < state.limit) {
        const bool negative = firstDigit == 1;
        if (*point != '.' || !isDigit(point[1])) {
            state.number = withSign(static_cast<double>(digitsValue(integer, integerDigits)), negative);
            return accept(state, start, static_cast<size_t>(point - start), NUMBER);
        }
        const int fractionDigits = leadingDigits(point + 1);
        if (fractionDigits < 8 && point + 1 + fractionDigits < state.limit) {
            const uint64_t mantissa = digitsValue(integer, integerDigits) * powersOfTenUpTo8[fractionDigits] +
                                      digitsValue(point + 1, fractionDigits);
            state.number = withSign(static_cast<double>(mantissa) / exactPowersOfTen[fractionDigits], negative);
            return accept(state, start, static_cast<size_t>(point + 1 + fractionDigits - start), NUMBER);
        }
    }
    const size_t integerEnd = digitRunEnd(state, start, firstDigit);
    size_t length = integerEnd;
    if (peek(state, start, integerEnd) == '.' && isDigit(peek(state, start, integerEnd + 1)))
        length = digitRunEnd(state, start, integerEnd + 2);
    state.number = decimalValue(start, firstDigit, integerEnd, length);
    return accept(state, start, length, NUMBER);
}

// A quote, anything but a quote, a quote. Without a closing quote the opening
// one is a BADCHAR of its own and scanning resumes behind it. The newlines
// inside count once it is scanned; the token's error line is its last.
int stringLiteral(LexState& state, const char* start)
{
    size_t closing = 1;
    for (;;) {
        const void* quote = std::memchr(start + closing, '"', static_cast<size_t>(state.limit - start) - closing);
        if (quote != nullptr) {
            closing = static_cast<size_t>(static_cast<const char*>(quote) - start);
            break;
        }
        closing = static_cast<size_t>(state.limit - start);
        if (!readOn(state, start))
            return accept(state, start, 1, BADCHAR);
    }
    const char* value = start + 1;
    const size_t length = closing - 1;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        yy_fatal_error("out of dynamic memory for a string");
    std::memcpy(copy, value, length);
    copy[length] = '\0';
    state.string = copy;
    const TokenPosition first = {state.line, columnOf(state, start), state.line};
    const char* const end = value + length;
    for (const char* c = value; (c = static_cast<const char*>(std::memchr(c, '\n', static_cast<size_t>(end - c)))) != nullptr;) {
        ++state.line;
        state.lineStart = reinterpret_cast<uintptr_t>(++c);
    }
    state.position = {first.line, first.column, state.line};
    state.cursor = start + closing + 1;
    return STRING;
}

// From the two slashes at p to behind the end of the line, or to the end of
// the input. Its text is no token, so the buffer may forget it while it is read.
void skipComment(LexState& state, const char*& p)
{
    p += 2;
    for (;;) {
        const void* newline = std::memchr(p, '\n', static_cast<size_t>(state.limit - p));
        if (newline != nullptr) {
            ++state.line;
            p = static_cast<const char*>(newline) + 1;
            state.lineStart = reinterpret_cast<uintptr_t>(p);
            return;
        }
        p = state.limit;
        if (!readOn(state, p))
            return;
    }
}

// The first byte from p on that is no blank.
const char* skipBlanks(const char* p)
{
    while (classOf(*p) == BLANK)
        ++p;
    return p;
}

}  // namespace

bool Baselex_scanVectorRest(LexState& state, double (&components)[3])
{
    const char* p = state.cursor;
    // Every scan below stops at a byte that is no digit, at the latest at
    // this '>', so none reads on beyond the text at hand.
    if (std::memchr(p, '>', static_cast<size_t>(state.limit - p)) == nullptr)
        return false;
    const LexState before = state;
    double values[3];
    for (int k = 0; k < 3; ++k) {
        p = skipBlanks(p);
        const bool negative = *p == '-';
        if (!isDigit(p[negative ? 1 : 0])) {
            state = before;
            return false;
        }
        number(state, p, negative ? 1 : 0);
        values[k] = state.number;
        p = skipBlanks(state.cursor);
        if (*p != (k < 2 ? ',' : '>')) {
            state = before;
            return false;
        }
        if (k < 2)
            ++p;
    }
    std::copy(std::begin(values), std::end(values), components);
    accept(state, p, 1, RANGLE);
    return true;
}

const char* Baselex_tokenText(int token)
{
    switch (token) {
    case LBRACE:
        return "{";
    case RBRACE:
        return "}";
    case LANGLE:
        return "<";
    case RANGLE:
        return ">";
    case COMMA:
        return ",";
    default:
        for (const Keyword& keyword : keywords)
            if (keyword.token == token)
                return keyword.text.data();
        return nullptr;
    }
}

LexState Baselex_createForText(const char* begin, const char* limit, int32_t line)
{
    LexState state{};
    state.cursor = begin;
    state.limit = limit;
    state.line = line;
    state.lineStart = reinterpret_cast<uintptr_t>(begin);
    state.position = {line, 1, line};
    return state;
}

int Baselex_scan(LexState& state)
{
    const char* p = state.cursor;
    for (;;) {
        switch (classOf(*p)) {
        case BLANK:
            ++p;
            break;
        case NEWLINE:
            ++state.line;
            state.lineStart = reinterpret_cast<uintptr_t>(++p);
            break;
        case NUL:
            if (p < state.limit)
                return accept(state, p, 1, BADCHAR);
            if (!readOn(state, p) && yywrap())
                return accept(state, p, 0, 0);
            break;
        case LETTER:
            return identifier(state, p);
        case DIGIT:
            return number(state, p, 0);
        case MINUS:
            return isDigit(peek(state, p, 1)) ? number(state, p, 1) : accept(state, p, 1, BADCHAR);
        case QUOTE:
            return stringLiteral(state, p);
        case SLASH:
            if (peek(state, p, 1) != '/')
                return accept(state, p, 1, BADCHAR);
            skipComment(state, p);
            break;
        case OPEN_BRACE:
            return accept(state, p, 1, LBRACE);
        case CLOSE_BRACE:
            return accept(state, p, 1, RBRACE);
        case OPEN_ANGLE:
            return accept(state, p, 1, LANGLE);
        case CLOSE_ANGLE:
            return accept(state, p, 1, RANGLE);
        case SEPARATOR:
            return accept(state, p, 1, COMMA);
        case OTHER:
            return accept(state, p, 1, BADCHAR);
        }
    }
}

const char* Baselex_findItemBoundary(const char* from, const char* to, const char* limit)
{
    for (const char* brace = from;
         (brace = static_cast<const char*>(std::memchr(brace, '}', static_cast<size_t>(to - brace)))) != nullptr;) {
        const char* behind = ++brace;
        const char* word = behind;
        while (word < limit && (classOf(*word) == BLANK || classOf(*word) == NEWLINE))
            ++word;
        const char* wordEnd = word;
        while (wordEnd < limit && classOf(*wordEnd) == LETTER)
            ++wordEnd;
        if (wordEnd < limit && startsAnItem(keywordOrIdentifier(word, static_cast<size_t>(wordEnd - word))))
            return behind;
    }
    return nullptr;
}

namespace {

// The process's one scan of yyin and the text it reads.
std::unique_ptr<SceneInput> inputText;
LexState inputState;

}  // namespace

LexState& Baselex_input()
{
    if (inputText == nullptr) {
        if (yyin == nullptr)
            yyin = stdin;
        inputText = std::make_unique<SceneInput>(yyin);
        inputState = inputText->begin(linecount);
    }
    return inputState;
}

int yylex()
{
    LexState& state = Baselex_input();
    const int token = Baselex_scan(state);
    linecount = state.line;
    yylloc = state.position;
    if (token == NUMBER)
        yylval.number = state.number;
    else if (token == STRING)
        yylval.string = state.string;
    return token;
}

int yywrap() { return 1; }

void yy_fatal_error(const char* message) { throw FatalError(message, 2); }

void Baselex_reset()
{
    inputText.reset();
    inputState = {};
    linecount = 1;
    yylloc = {1, 1, 1};
    yyin = nullptr;
}
