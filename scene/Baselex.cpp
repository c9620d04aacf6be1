#include "scene/Baselex.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "geometry/Error.h"

SceneValue yylval;
int linecount = 1;
FILE* yyin = nullptr;

namespace {

constexpr size_t initialCapacity = 16384;
constexpr size_t blockSize = 8192;

// The text read so far lies in data[0, end); the token being scanned starts at
// start. data[end] is always a NUL sentinel, so a run of letters or digits
// stops at the end of the text without a bounds test; only a NUL that lies at
// end means "read more".
struct Buffer {
    char* data = nullptr;
    size_t capacity = 0;  // bytes of text it holds, not counting the sentinel
    size_t start = 0;
    size_t end = 0;
    bool interactive = false;  // a terminal: read a line at a time
    bool exhausted = false;    // the input has ended
};

Buffer buffer;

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
    const std::string_view run(text, length);
    for (size_t i = firstOfLength[length]; i < firstOfLength[length + 1]; ++i)
        if (keywords[i].text[0] == text[0] && keywords[i].text == run)
            return keywords[i].token;
    return IDENTIFIER;
}

void createBuffer()
{
    if (yyin == nullptr)
        yyin = stdin;
    buffer.data = static_cast<char*>(std::malloc(initialCapacity + 1));
    if (buffer.data == nullptr)
        yy_fatal_error("out of dynamic memory in yy_create_buffer()");
    buffer.data[0] = '\0';
    buffer.capacity = initialCapacity;
    buffer.interactive = isatty(fileno(yyin)) == 1;
}

void growBuffer()
{
    const size_t capacity = buffer.capacity * 2;
    char* data = static_cast<char*>(std::realloc(buffer.data, capacity + 1));
    if (data == nullptr)
        yy_fatal_error("fatal error - scanner input buffer overflow");
    buffer.data = data;
    buffer.capacity = capacity;
}

// A terminal delivers what has been typed: up to and including the newline.
size_t readLine(char* into, size_t room)
{
    size_t count = 0;
    int c;
    while (count < room && (c = std::getc(yyin)) != EOF) {
        into[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return count;
}

// Reads more input behind the text, first moving the token in progress to
// the front so that it stays contiguous; a token that fills the whole buffer
// doubles it. Returns false at the end of the input.
bool fill()
{
    if (buffer.exhausted)
        return false;
    if (buffer.start > 0) {
        std::memmove(buffer.data, buffer.data + buffer.start, buffer.end - buffer.start);
        buffer.end -= buffer.start;
        buffer.start = 0;
        buffer.data[buffer.end] = '\0';
    }
    if (buffer.end == buffer.capacity)
        growBuffer();
    char* into = buffer.data + buffer.end;
    const size_t room = std::min(blockSize, buffer.capacity - buffer.end);
    const size_t count = buffer.interactive ? readLine(into, room) : std::fread(into, 1, room, yyin);
    if (count == 0) {
        if (std::ferror(yyin))
            yy_fatal_error("input in flex scanner failed");
        buffer.exhausted = true;
        return false;
    }
    buffer.end += count;
    buffer.data[buffer.end] = '\0';
    return true;
}

// The byte at offset n of the token in progress, reading on if needed; -1
// when the input ends before it.
int peek(size_t n)
{
    while (buffer.start + n >= buffer.end)
        if (!fill())
            return -1;
    return static_cast<unsigned char>(buffer.data[buffer.start + n]);
}

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Extends a run of characters of one class from offset n of the token and
// returns the offset after it. The class is never NUL, so the sentinel ends
// the inner loop.
size_t scanRun(size_t n, CharClass runClass)
{
    for (;;) {
        const char* text = buffer.data + buffer.start;
        while (classOf(text[n]) == runClass)
            ++n;
        if (buffer.start + n < buffer.end || !fill())
            return n;
    }
}

int accept(size_t length, int token)
{
    buffer.start += length;
    return token;
}

int identifier()
{
    const size_t length = scanRun(1, LETTER);
    return accept(length, keywordOrIdentifier(buffer.data + buffer.start, length));
}

constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The nearest double to the matched number text. When all its digits form an
// integer of at most 2^53 and at most 22 of them follow the point, that integer
// and the power of ten are exact doubles and one correctly rounded division
// gives exactly what strtod gives; other texts go to strtod itself.
double decimalValue(char* text, size_t length)
{
    const bool negative = text[0] == '-';
    uint64_t digits = 0;
    size_t fractionDigits = 0;
    bool inFraction = false;
    bool exact = true;
    for (size_t i = negative ? 1 : 0; exact && i < length; ++i) {
        if (text[i] == '.') {
            inFraction = true;
            continue;
        }
        digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
        fractionDigits += inFraction;
        exact = digits <= (uint64_t{1} << 53);
    }
    if (exact && fractionDigits < std::size(exactPowersOfTen)) {
        const double magnitude = static_cast<double>(digits) / exactPowersOfTen[fractionDigits];
        return negative ? -magnitude : magnitude;
    }
    // strtod needs a terminated text: end the token in place for the call.
    const char following = text[length];
    text[length] = '\0';
    const double value = std::strtod(text, nullptr);
    text[length] = following;
    return value;
}

// digits [ "." digits ], from the first digit at offset firstDigit (after a
// minus sign when it is 1).
int number(size_t firstDigit)
{
    size_t length = scanRun(firstDigit, DIGIT);
    if (peek(length) == '.' && isDigit(peek(length + 1)))
        length = scanRun(length + 2, DIGIT);
    yylval.number = decimalValue(buffer.data + buffer.start, length);
    return accept(length, NUMBER);
}

// A quote, anything but a quote, a quote. Without a closing quote the opening
// one is a BADCHAR of its own and scanning resumes behind it.
int stringLiteral()
{
    size_t closing = 1;
    for (;;) {
        const char* text = buffer.data + buffer.start;
        const void* quote = std::memchr(text + closing, '"', buffer.end - buffer.start - closing);
        if (quote != nullptr) {
            closing = static_cast<size_t>(static_cast<const char*>(quote) - text);
            break;
        }
        closing = buffer.end - buffer.start;
        if (!fill())
            return accept(1, BADCHAR);
    }
    const char* value = buffer.data + buffer.start + 1;
    const size_t length = closing - 1;
    linecount += static_cast<int>(std::count(value, value + length, '\n'));
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        yy_fatal_error("out of dynamic memory for a string");
    std::memcpy(copy, value, length);
    copy[length] = '\0';
    yylval.string = copy;
    return accept(closing + 1, STRING);
}

// From behind the two slashes to the end of the line or of the input. Its
// text is no token, so the buffer may forget it while it is read.
void skipComment()
{
    buffer.start += 2;
    for (;;) {
        const char* text = buffer.data + buffer.start;
        const void* newline = std::memchr(text, '\n', buffer.end - buffer.start);
        if (newline != nullptr) {
            buffer.start = static_cast<size_t>(static_cast<const char*>(newline) - buffer.data) + 1;
            ++linecount;
            return;
        }
        buffer.start = buffer.end;
        if (!fill())
            return;
    }
}

}  // namespace

int yylex()
{
    if (buffer.data == nullptr)
        createBuffer();
    for (;;) {
        const char c = buffer.data[buffer.start];
        switch (classOf(c)) {
        case BLANK:
            ++buffer.start;
            break;
        case NEWLINE:
            ++linecount;
            ++buffer.start;
            break;
        case NUL:
            if (buffer.start < buffer.end)
                return accept(1, BADCHAR);
            if (!fill() && yywrap())
                return 0;
            break;
        case LETTER:
            return identifier();
        case DIGIT:
            return number(0);
        case MINUS:
            return isDigit(peek(1)) ? number(1) : accept(1, BADCHAR);
        case QUOTE:
            return stringLiteral();
        case SLASH:
            if (peek(1) != '/')
                return accept(1, BADCHAR);
            skipComment();
            break;
        case OPEN_BRACE:
            return accept(1, LBRACE);
        case CLOSE_BRACE:
            return accept(1, RBRACE);
        case OPEN_ANGLE:
            return accept(1, LANGLE);
        case CLOSE_ANGLE:
            return accept(1, RANGLE);
        case SEPARATOR:
            return accept(1, COMMA);
        case OTHER:
            return accept(1, BADCHAR);
        }
    }
}

int yywrap() { return 1; }

void yy_fatal_error(const char* message) { throw FatalError(message, 2); }

void Baselex_reset()
{
    std::free(buffer.data);
    buffer = Buffer{};
    linecount = 1;
    yyin = nullptr;
}
