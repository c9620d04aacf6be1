/*
 * Feeds literal texts to the scene scanner and compares what comes back with expected tokens,
 * values, line counts and positions. Most tests go through yylex, whose results arrive in globals
 * (yylval, linecount, yylloc), so each value has to be read before the next call overwrites it,
 * and the text of a STRING token has to be freed by the caller. scanText and positionsOf turn a
 * whole scan into one string, which keeps the cases readable as input and output pairs. The vector
 * tests work on LexState values instead, which can be copied, so two ways of scanning the same
 * bytes can start from one state and be compared.
 */
#include "scene/Baselex.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/Fatal.h"
#include "support/Process.h"
#include "support/ScannerInput.h"

namespace {

// NUMBER and STRING are left out because scanText renders them with their values. It looks tokens
// up with at(), so a token code missing here throws and fails the test rather than adding an
// entry.
const std::map<int, std::string> tokenNames = {
    {LBRACE, "{"},
    {RBRACE, "}"},
    {LANGLE, "<"},
    {RANGLE, ">"},
    {COMMA, ","},
    {IDENTIFIER, "IDENTIFIER"},
    {BADCHAR, "BADCHAR"},
    {SPHERE, "SPHERE"},
    {PIGMENT, "PIGMENT"},
    {COLOR, "COLOR"},
    {FINISH, "FINISH"},
    {TRIANGLE, "TRIANGLE"},
    {TRIANGLE_POINT, "TRIANGLE_POINT"},
    {DIFFUSE, "DIFFUSE"},
    {REFLECTION, "REFLECTION"},
    {RED, "RED"},
    {GREEN, "GREEN"},
    {BLUE, "BLUE"},
    {LOCATION, "LOCATION"},
    {LOOK_AT, "LOOK_AT"},
    {BACKGROUND, "BACKGROUND"},
    {CAMERA, "CAMERA"},
    {RGB, "RGB"},
    {SKY, "SKY"},
    {LIGHT_SOURCE, "LIGHT_SOURCE"},
    {PLANE, "PLANE"},
    {PLANE_POINT, "PLANE_POINT"},
    {IMAGE_MAP, "IMAGE_MAP"},
    {PPM, "PPM"},
    {POLE, "POLE"},
    {EQUATOR, "EQUATOR"},
};

// to_chars without a precision gives the fewest digits that read back as the same double, in fixed
// or scientific form, whichever is shorter. The input 12345678901234567890 therefore shows as
// 12345678901234567168, the exact value of the nearest double.
std::string shortest(double value)
{
    char text[32];
    // to_chars writes no terminating NUL, so the string's end has to come from result.ptr. The
    // longest shortest form of a double has 24 characters, which fits in the 32.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Scans the whole text and renders every token: punctuation as itself,
// NUMBER:value (shortest round-trip form), STRING:"value", keywords by name,
// each followed by @line when the line count moved since the token before,
// and END@line for the end of input.
std::string scanText(const std::string& text)
{
    const ScannerInput input(text);
    std::string rendered;
    int line = 1;
    for (;;) {
        const int token = yylex();
        if (!rendered.empty())
            rendered += ' ';
        // The end is handled before the name lookup, as 0 has no entry in tokenNames. Its line is
        // written even when it has not moved, so an empty text gives END@1.
        if (token == 0) {
            rendered.append("END@").append(std::to_string(linecount));
            break;
        }
        if (token == NUMBER) {
            rendered.append("NUMBER:").append(shortest(yylval.number));
        } else if (token == STRING) {
            // append copies the characters, so the scanner's allocation can be freed straight
            // after.
            rendered.append("STRING:\"").append(yylval.string).append("\"");
            std::free(yylval.string);
        } else {
            rendered += tokenNames.at(token);
        }
        if (linecount != line)
            rendered.append("@").append(std::to_string(linecount));
        line = linecount;
    }
    EXPECT_EQ(yylex(), 0) << "every call after the end returns 0";
    return rendered;
}

struct LexCase {
    std::string input;
    std::string tokens;

    // Quoted and escaped, so that every byte shows in a test's name.
    friend void PrintTo(const LexCase& lexCase, std::ostream* out) { *out << testing::PrintToString(lexCase.input); }
};

// Carries no state of its own; the suites below supply the cases by subject.
class Lexing : public testing::TestWithParam<LexCase> {};

TEST_P(Lexing, GivesTheLongestMatchTokensAndLines)
{
    EXPECT_EQ(scanText(GetParam().input), GetParam().tokens) << "input: " << GetParam().input;
}

// A minus belongs to a number only when a digit follows directly, so --5 is a BADCHAR and then -5,
// and 2-1 is two numbers with no operator between. A point needs digits on both sides, and there
// are no exponents: 1e5 falls apart into 1, a name and 5.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Lexing,
    testing::Values(
        LexCase{"<-1,-2,-3>", "< NUMBER:-1 , NUMBER:-2 , NUMBER:-3 > END@1"},
        LexCase{"--5", "BADCHAR NUMBER:-5 END@1"},
        LexCase{"-x", "BADCHAR IDENTIFIER END@1"},
        LexCase{"-.5", "BADCHAR BADCHAR NUMBER:5 END@1"},
        LexCase{"- 5", "BADCHAR NUMBER:5 END@1"},
        LexCase{"+5", "BADCHAR NUMBER:5 END@1"},
        LexCase{"-", "BADCHAR END@1"},
        LexCase{"007 1.0000000001", "NUMBER:7 NUMBER:1.0000000001 END@1"},
        LexCase{"1e5", "NUMBER:1 IDENTIFIER NUMBER:5 END@1"},
        LexCase{"1.", "NUMBER:1 BADCHAR END@1"},
        LexCase{"1.x", "NUMBER:1 BADCHAR IDENTIFIER END@1"},
        LexCase{".5", "BADCHAR NUMBER:5 END@1"},
        LexCase{"1.2.3", "NUMBER:1.2 BADCHAR NUMBER:3 END@1"},
        LexCase{"2-1", "NUMBER:2 NUMBER:-1 END@1"},
        LexCase{"-0.25,0.1", "NUMBER:-0.25 , NUMBER:0.1 END@1"},
        LexCase{"12345678901234567890", "NUMBER:12345678901234567168 END@1"}));

// Names are made of letters and underscores, and a digit ends them, hence abc123 gives two tokens.
// A keyword counts only when it is the whole name in lower case: planex and Sphere are plain
// identifiers. Both spellings, color and colour, give COLOR.
INSTANTIATE_TEST_SUITE_P(
    Words, Lexing,
    testing::Values(
        LexCase{"sphere pigment color colour finish triangle triangle_point diffuse reflection",
                "SPHERE PIGMENT COLOR COLOR FINISH TRIANGLE TRIANGLE_POINT DIFFUSE REFLECTION END@1"},
        LexCase{"red green blue location look_at background camera rgb sky light_source",
                "RED GREEN BLUE LOCATION LOOK_AT BACKGROUND CAMERA RGB SKY LIGHT_SOURCE END@1"},
        LexCase{"plane plane_point image_map ppm pole equator",
                "PLANE PLANE_POINT IMAGE_MAP PPM POLE EQUATOR END@1"},
        LexCase{"planex plane_ Sphere look_atx Color _ triangle_points sky_",
                "IDENTIFIER IDENTIFIER IDENTIFIER IDENTIFIER IDENTIFIER IDENTIFIER IDENTIFIER "
                "IDENTIFIER END@1"},
        LexCase{"abc123 ppm1 red-1", "IDENTIFIER NUMBER:123 PPM NUMBER:1 RED NUMBER:-1 END@1"},
        LexCase{"{}<>,", "{ } < > , END@1"}));

// A string runs to the next quote, across newlines, and a backslash in it is an ordinary
// character. A quote that is never closed becomes one BADCHAR, and scanning resumes right after
// it, so the words behind it still come out as tokens.
INSTANTIATE_TEST_SUITE_P(
    Strings, Lexing,
    testing::Values(
        LexCase{"\"a//b\"", "STRING:\"a//b\" END@1"},
        LexCase{"\"a\\nb\" x", "STRING:\"a\\nb\" IDENTIFIER END@1"},
        LexCase{"\"a\n\nb\"\nx", "STRING:\"a\n\nb\"@3 IDENTIFIER@4 END@4"},
        LexCase{"\"\"\"", "STRING:\"\" BADCHAR END@1"},
        LexCase{"\"abc\ndef", "BADCHAR IDENTIFIER IDENTIFIER@2 END@2"},
        LexCase{"\"", "BADCHAR END@1"},
        LexCase{"\"sphere\"sphere", "STRING:\"sphere\" SPHERE END@1"}));

// A // comment may end at the end of input without a newline, and only a newline moves the line
// count, so \r\n counts once. Form feed and vertical tab are not blanks here. The case with a NUL
// byte passes its length 3, since a plain literal would be cut at the NUL.
INSTANTIATE_TEST_SUITE_P(
    CommentsAndBlanks, Lexing,
    testing::Values(
        LexCase{"", "END@1"},
        LexCase{" \t\r", "END@1"},
        LexCase{"// \"x\n", "END@2"},
        LexCase{"// a\n// b\n", "END@3"},
        LexCase{"// hi", "END@1"},
        LexCase{"x // hi", "IDENTIFIER END@1"},
        LexCase{"x\n//", "IDENTIFIER END@2"},
        LexCase{"/* */", "BADCHAR BADCHAR BADCHAR BADCHAR END@1"},
        LexCase{"/x", "BADCHAR IDENTIFIER END@1"},
        LexCase{"sphere\r\n{\r\n}\r\n", "SPHERE {@2 }@3 END@4"},
        LexCase{"\f\v\xE9", "BADCHAR BADCHAR BADCHAR END@1"},
        LexCase{std::string("a\0b", 3), "IDENTIFIER BADCHAR IDENTIFIER END@1"},
        LexCase{"+.*()=;#[]", "BADCHAR BADCHAR BADCHAR BADCHAR BADCHAR BADCHAR BADCHAR BADCHAR "
                              "BADCHAR BADCHAR END@1"}));

// Every number text must come out as the nearest double, as strtod gives it,
// also near the limits of exact integers and powers of ten.
TEST(LexingNumbers, ValuesAreTheNearestDoubleOfTheText)
{
    // 9007199254740992 is 2^53; the next integer lies halfway between two doubles and has to round
    // to the even one, back to 2^53.
    std::vector<std::string> texts = {"0", "-0", "0.1", "-0.3", "9007199254740992", "9007199254740993",
                                      "18014398509481985", "99999999999999999999",
                                      // Digits whose integer passes 2^64 on the last step of eight.
                                      "18446744073709551616", "-18446744073709551617.5",
                                      "0.0000000000000000000001", "0.00000000000000000000001",
                                      "1.7976931348623157", "123456789.123456789", "4.35", "-2.675"};
    // A fixed seed makes each run test the same 2000 numbers. The unsigned multiplication wraps
    // modulo 2^64, which the generator relies on.
    uint64_t state = 12345;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Shifting by 0 to 39 bits varies the length of the number, up to the 20 digits of a full
        // 64-bit value.
        const std::string digits = std::to_string(state >> (state % 40));
        // The point falls after 1 to all of the digits, so there is a digit before it in every
        // case: 4711 with point 2 becomes 47.11. With point 4 it stays an integer and no point is
        // written, as a trailing one would scan as BADCHAR.
        const size_t point = 1 + (state >> 50) % digits.size();
        std::string number = i % 2 ? "-" : "";
        number.append(digits, 0, point);
        if (point < digits.size())
            number.append(".").append(digits, point);
        texts.push_back(number);
    }
    std::string text;
    for (const std::string& number : texts)
        text.append(number).append(" ");
    const ScannerInput input(text);
    for (const std::string& number : texts) {
        // Stops at the first wrong token, because every later comparison would be out of step with
        // the text.
        ASSERT_EQ(yylex(), NUMBER) << number;
        const double expected = std::strtod(number.c_str(), nullptr);
        // Comparing the bytes tells -0 from 0, which == would call equal.
        EXPECT_EQ(std::memcmp(&yylval.number, &expected, sizeof expected), 0)
            << number << " gave " << shortest(yylval.number);
    }
    EXPECT_EQ(yylex(), 0);
}

// Covers a name, a number and a comment in turn, as each could be split or cut in its own way.
TEST(LexingLongTokens, TokensLongerThanTheBufferStayWhole)
{
    const std::string letters(40000, 'q');
    EXPECT_EQ(scanText(letters + " sphere"), "IDENTIFIER SPHERE END@1");
    // The zeros in front and behind change nothing in the value, so 70004 characters must come out
    // as -1.5. The comma after them shows that scanning resumes at the right byte.
    const std::string longNumber =
        std::string("-").append(50000, '0').append("1.5").append(20000, '0').append(",");
    EXPECT_EQ(scanText(longNumber), "NUMBER:-1.5 , END@1");
    EXPECT_EQ(scanText(std::string("// ").append(letters).append("\nsphere")), "SPHERE@2 END@2");
}

TEST(LexingLongTokens, AStringOfSeveralMegabytesKeepsEveryByteAndCountsItsNewlines)
{
    std::string value;
    for (int i = 0; i < 150000; ++i)
        value += "line of a long string " + std::to_string(i) + "\n";
    // 3u << 20 is 3145728 bytes; the loop makes 4238890. The check keeps the test meaningful if
    // the loop or its text is changed.
    ASSERT_GT(value.size(), 3u << 20);
    const ScannerInput input(std::string("ppm \"").append(value).append("\" x"));
    EXPECT_EQ(yylex(), PPM);
    ASSERT_EQ(yylex(), STRING);
    EXPECT_EQ(std::string(yylval.string), value);
    std::free(yylval.string);
    EXPECT_EQ(linecount, 150001);
    EXPECT_EQ(yylex(), IDENTIFIER);
    EXPECT_EQ(yylex(), 0);
}

// Tokens fall across the block boundaries of the reads at every offset: the
// stream must give the tokens each piece gives alone.
TEST(LexingLongTokens, TokensAcrossReadBlocksComeOutAsWritten)
{
    // tokens holds what scanText renders for the source alone, without line marks; it is empty for
    // the comment, which gives no token but moves the line.
    struct Piece {
        std::string source;
        std::vector<std::string> tokens;
    };
    const std::vector<Piece> pieces = {
        {"-12.5", {"NUMBER:-12.5"}},  {"look_at", {"LOOK_AT"}},   {"\"p q\"", {"STRING:\"p q\""}},
        {"1.", {"NUMBER:1", "BADCHAR"}}, {"abcdefghij", {"IDENTIFIER"}}, {"- ", {"BADCHAR"}},
        {"//c\n", {}},              {"{", {"{"}},              {"31415926", {"NUMBER:31415926"}},
    };
    std::string text, expected;
    int line = 1;
    bool lineMoved = false;
    for (size_t i = 0; text.size() < 100000; ++i) {
        const Piece& piece = pieces[i % pieces.size()];
        // The 9 pieces and the 1 to 5 blanks share no factor, so all 45 pairings occur, 355 bytes
        // in all, before the text repeats. At least one blank keeps neighbours from merging into
        // one token.
        text += piece.source + std::string(1 + i % 5, ' ');
        if (piece.tokens.empty()) {
            ++line;
            lineMoved = true;
        }
        // Mirrors scanText: the line mark goes to the first token after the comment, here the
        // brace, and the tokens after that carry none until the line moves again.
        for (const std::string& token : piece.tokens) {
            expected.append(token);
            if (lineMoved)
                expected.append("@").append(std::to_string(line));
            expected.append(" ");
            lineMoved = false;
        }
    }
    expected.append("END@").append(std::to_string(line));
    EXPECT_EQ(scanText(text), expected);
}

TEST(LexingFailures, AnUnreadableInputIsTheScannersFatalError)
{
    TempDir dir;
    // On POSIX systems such as Linux a directory can be opened for reading, but reading from it
    // fails, which gives a read error instead of an ordinary end of input.
    FILE* input = std::fopen(dir.path().c_str(), "r");
    ASSERT_NE(input, nullptr);
    Baselex_reset();
    yyin = input;
    expectFatal([] { yylex(); }, "input in flex scanner failed", 2);
    std::fclose(input);
    Baselex_reset();
}

}  // namespace

namespace {

// Each token of the text as "line:column" (and "/errorLine" where it differs),
// through the scan that the parser drives.
std::string positionsOf(const std::string& text)
{
    // fmemopen takes a writable buffer and reads from it directly, so the copy has to outlive the
    // stream.
    std::string copy = text;
    FILE* input = fmemopen(copy.data(), copy.size(), "r");
    Baselex_reset();
    yyin = input;
    std::string rendered;
    for (;;) {
        const int token = yylex();
        if (token == STRING)
            std::free(yylval.string);
        // Written before the test for the end, so the last entry is the position of the end of
        // input.
        rendered.append(std::to_string(yylloc.line)).append(":").append(std::to_string(yylloc.column));
        if (yylloc.errorLine != yylloc.line)
            rendered.append("/").append(std::to_string(yylloc.errorLine));
        if (token == 0)
            break;
        rendered += ' ';
    }
    std::fclose(input);
    Baselex_reset();
    return rendered;
}

TEST(LexingPositions, EachTokenKnowsItsLineAndByteColumn)
{
    // A tab counts one column, a carriage return is a blank, a string with
    // newlines names its last line for errors, and the end of input has the
    // line count a parse error there names.
    EXPECT_EQ(positionsOf("sphere {\n\t<1, -2.5>\r\n  // c\n\"a\nb\" x\n"),
              "1:1 1:8 2:2 2:3 2:4 2:6 2:10 4:1/5 5:4 6:1");
    EXPECT_EQ(positionsOf(""), "1:1");
    EXPECT_EQ(positionsOf("\"abc\ndef"), "1:1 1:2 2:1 2:4");
}

// Each token lies 100000 bytes after the start of its line, so the column must still be right when
// that start was read long before. The second line checks that counting begins afresh after a
// newline.
TEST(LexingPositions, ColumnsStayRightAcrossReadsAndAGrowingBuffer)
{
    const std::string longLine(100000, ' ');
    EXPECT_EQ(positionsOf(longLine + "x\n" + longLine + "y"), "1:100001 2:100001 2:100002");
}

struct VectorCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits only.
    const char* name;
    std::string text;  // from the '<' on
    bool whole;        // whether the rest after the '<' is scanned whole
};

// Prints the name in place of the raw bytes googletest would show for a type it cannot print.
void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class VectorRest : public ::testing::TestWithParam<VectorCase> {};

// Scanned whole, the rest of a vector leaves the state the scans of its six
// tokens one by one leave; refused, it leaves the state as it was.
TEST_P(VectorRest, ScansWholeOnlyWhatItsTokensOneByOneWouldGive)
{
    const std::string& text = GetParam().text;
    // The text starts at offset 2, after "x ", so the vector does not begin where the buffer does.
    // The NUL bytes lie beyond the end passed to the scanner. The states point into this buffer,
    // so it has to live until the last comparison.
    const std::string buffer = "x " + text + std::string(Baselex_padding + 1, '\0');
    LexState state = Baselex_createForText(buffer.data(), buffer.data() + 2 + text.size(), 7);
    ASSERT_EQ(Baselex_scan(state), IDENTIFIER);
    ASSERT_EQ(Baselex_scan(state), LANGLE);
    // A copy of the state right after the angle bracket; both ways of scanning start from it and
    // point into the same buffer, which makes their cursors comparable.
    const LexState before = state;
    double components[3] = {0, 0, 0};
    ASSERT_EQ(Baselex_scanVectorRest(state, components), GetParam().whole);
    // For a refused vector nothing is scanned from here, so expected stays at the copy and values
    // stay zero. The checks below then demand that a refusal also leaves components unwritten.
    LexState expected = before;
    double values[3] = {0, 0, 0};
    if (GetParam().whole) {
        int value = 0;
        for (const int token : {NUMBER, COMMA, NUMBER, COMMA, NUMBER, RANGLE}) {
            ASSERT_EQ(Baselex_scan(expected), token);
            if (token == NUMBER)
                values[value++] = expected.number;
        }
    }
    EXPECT_EQ(state.cursor, expected.cursor);
    EXPECT_EQ(state.line, expected.line);
    EXPECT_EQ(state.lineStart, expected.lineStart);
    EXPECT_EQ(state.position.line, expected.position.line);
    EXPECT_EQ(state.position.column, expected.position.column);
    EXPECT_EQ(state.position.errorLine, expected.position.errorLine);
    // The number left in the state counts too: after <1, 2, 3> it must be 3, as the last of the
    // single scans leaves it.
    EXPECT_EQ(std::memcmp(&state.number, &expected.number, sizeof state.number), 0);
    EXPECT_EQ(std::memcmp(components, values, sizeof values), 0);
}

// A refusal does not mean the vector is wrong: with a newline or a comment inside, the single
// scans still read it. Blanks, tabs and carriage returns are accepted, as they leave the line
// alone.
INSTANTIATE_TEST_SUITE_P(
    Vectors, VectorRest,
    ::testing::Values(VectorCase{"Plain", "<1, 2, 3>", true},
                      VectorCase{"SignsFractionsAndEveryBlank", "< -1.5 ,\t2.25,\r-0.000001 > rest", true},
                      VectorCase{"NoBlanks", "<-0,0.5,7>", true},
                      VectorCase{"DigitsBeyondTheFastConversion",
                                 "<123456789012345678901234567890, 0.12345678901234567890123, 9007199254740993>",
                                 true},
                      VectorCase{"ANewline", "<1, 2,\n3>", false},
                      VectorCase{"AComment", "<1, // c\n2, 3>", false},
                      VectorCase{"ANulByte", std::string("<1,\0 2, 3>", 10), false},
                      VectorCase{"NoClosingAngleAtHand", "<1, 2, 3", false},
                      VectorCase{"TheClosingAngleOfSomethingLater", "<1, 2 } <3>", false},
                      VectorCase{"AMissingComma", "<1 2, 3>", false},
                      VectorCase{"AFourthComponent", "<1, 2, 3, 4>", false},
                      VectorCase{"APointWithoutDigits", "<1, 2, 3.>", false},
                      VectorCase{"AnExponent", "<1e5, 2, 3>", false},
                      VectorCase{"ALoneMinus", "<-, 2, 3>", false},
                      VectorCase{"AName", "<a, 2, 3>", false},
                      VectorCase{"Empty", "<>", false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

}  // namespace
