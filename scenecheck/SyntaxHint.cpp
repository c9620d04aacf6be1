/*
 * Turns the token a parse stopped at, and the token before it, into advice on what to write
 * instead. SyntaxHint_for tries known mistakes in turn and returns at the first that fits, or
 * gives an empty string when none does. It works on the raw text as well as the tokens, since a
 * slip such as 1e5 or .5 is scattered over several tokens and has to be pieced together from their
 * offsets. Both tokens must therefore come from that same text. Numbers are rewritten digit by
 * digit as strings, so no rounding creeps into the advice.
 */
#include "scenecheck/SyntaxHint.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace {

// A rewritten number longer than this is not spelt out.
constexpr size_t longestShown = 40;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The byte at offset, or NUL beyond the text.
char byteAt(std::string_view text, size_t offset)
{
    // The NUL is no digit, sign or point, so callers can look a byte or two past a token without
    // checking bounds, and digitsEnd stops at the end of the text.
    return offset < text.size() ? text[offset] : '\0';
}

// The end of the run of digits from offset.
size_t digitsEnd(std::string_view text, size_t offset)
{
    while (isDigit(byteAt(text, offset)))
        ++offset;
    return offset;
}

// The digits from offset, then a '.' and more digits if they follow.
size_t decimalEnd(std::string_view text, size_t offset)
{
    const size_t end = digitsEnd(text, offset);
    // The point counts only with a digit behind it: in "5." the end is before the point.
    if (byteAt(text, end) == '.' && isDigit(byteAt(text, end + 1)))
        return digitsEnd(text, end + 1);
    return end;
}

std::string_view bytesOf(std::string_view text, const TextToken& token)
{
    return text.substr(token.offset, token.length);
}

// A number with an exponent, digits [. digits] e [sign] digits after an
// optional '-', written out without one: the decimal point moved, so that it
// stands for exactly the same value. Empty when that is longer than shown.
std::string withoutExponent(std::string_view exponentForm)
{
    // The caller has made sure of an e with at least one digit after it, so neither the mantissa
    // nor the exponent is empty when its first byte is read.
    const size_t e = exponentForm.find_first_of("eE");
    const std::string_view mantissa = exponentForm.substr(0, e);
    const bool negative = mantissa[0] == '-';
    const std::string_view unsigned_ = mantissa.substr(negative ? 1 : 0);
    const size_t point = unsigned_.find('.');
    std::string digits(unsigned_.substr(0, point));
    if (point != std::string_view::npos)
        digits += unsigned_.substr(point + 1);
    long exponent = 0;
    const std::string_view written = exponentForm.substr(e + 1);
    // from_chars accepts a leading '-' but not a '+', so the plus is stepped over.
    const char* first = written.data() + (written[0] == '+' ? 1 : 0);
    // An exponent too large for a long fails in from_chars; the second test bounds the zeros added
    // below.
    if (std::from_chars(first, written.data() + written.size(), exponent).ec != std::errc() ||
        std::labs(exponent) > static_cast<long>(longestShown))
        return "";
    // The point stands after this many of the digits.
    const long integerDigits = static_cast<long>(point == std::string_view::npos ? unsigned_.size() : point) + exponent;
    // 25e-3 has integerDigits 2 - 3 = -1 and becomes 0.025; 1.5e3 has 1 + 3 = 4 with digits 15 and
    // becomes 1500; 1.25e1 has 2 and becomes 12.5.
    std::string text;
    if (integerDigits <= 0)
        text = "0." + std::string(static_cast<size_t>(-integerDigits), '0') + digits;
    else if (static_cast<size_t>(integerDigits) >= digits.size())
        text = digits + std::string(static_cast<size_t>(integerDigits) - digits.size(), '0');
    else
        text = digits.substr(0, static_cast<size_t>(integerDigits)) + "." +
               digits.substr(static_cast<size_t>(integerDigits));
    // Trailing zeros may go only behind a point: 2.00e0 shrinks to 2, while the zeros of 1500
    // carry value.
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    size_t zeros = 0;
    // 0.5e1 gives 05, shown as 5. The zero right before a point stays, and so does the last digit,
    // so zero is still written 0.
    while (zeros + 1 < text.size() && text[zeros] == '0' && text[zeros + 1] != '.')
        ++zeros;
    std::string shown = negative ? "-" : "";
    // Here zeros is the position to copy from, not a count of characters.
    shown.append(text, zeros);
    return shown.size() <= longestShown ? shown : "";
}

}  // namespace

bool SyntaxHint_hasByteOrderMark(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF";
}

std::string SyntaxHint_for(std::string_view text, const TextToken& offending, const TextToken& previous)
{
    const std::string_view bytes = bytesOf(text, offending);
    const size_t after = offending.offset + offending.length;
    // True only when the tokens touch: in "1 e5" the space keeps e from being taken for an
    // exponent.
    const bool followsNumber = previous.token == NUMBER && previous.offset + previous.length == offending.offset;

    if (offending.offset == 0 && SyntaxHint_hasByteOrderMark(text))
        return "the text starts with a UTF-8 byte-order mark, which the scene language does not allow: save the "
               "file without one";

    // 1e5 scans as the number 1, the word e and the number 5.
    if (offending.token == IDENTIFIER && (bytes == "e" || bytes == "E") && followsNumber) {
        // Without a digit after the e and its optional sign, as in "1e+", this is no exponent and
        // the later cases are tried.
        const size_t sign = byteAt(text, after) == '+' || byteAt(text, after) == '-' ? 1 : 0;
        if (isDigit(byteAt(text, after + sign))) {
            const std::string_view literal =
                text.substr(previous.offset, digitsEnd(text, after + sign) - previous.offset);
            const std::string value = literal.size() <= longestShown ? withoutExponent(literal) : "";
            if (value.empty())
                return "numbers have no exponent: write the number out in full";
            return "numbers have no exponent: write " + std::string(literal) + " as " + value;
        }
    }

    // .5 and -.5: a number starts with a digit.
    const size_t point = bytes == "-" ? after : offending.offset;
    // A point touching a number is left out: in 1.2.3 the second point does not begin a number of
    // its own.
    if ((bytes == "." || (bytes == "-" && byteAt(text, point) == '.')) && !followsNumber &&
        isDigit(byteAt(text, point + 1))) {
        const std::string_view literal = text.substr(offending.offset, digitsEnd(text, point + 1) - offending.offset);
        if (literal.size() > longestShown)
            return "a number starts with a digit: put a 0 before the '.'";
        const std::string sign = bytes == "-" ? "-" : "";
        // For -.5 the sign is set before the new zero and cut from the literal, giving -0.5.
        return "a number starts with a digit: write " + std::string(literal) + " as " + sign + "0" +
               std::string(literal.substr(sign.size()));
    }

    // 5. is the number 5 and a stray point.
    if (bytes == "." && followsNumber && bytesOf(text, previous).find('.') == std::string_view::npos &&
        !isDigit(byteAt(text, after))) {
        const std::string_view number = bytesOf(text, previous);
        if (number.size() > longestShown)
            return "a number ends with a digit: leave out the '.' after it";
        return "a number ends with a digit: write " + std::string(number) + ". as " + std::string(number);
    }

    const bool digitFollows =
        isDigit(byteAt(text, after)) || (byteAt(text, after) == '.' && isDigit(byteAt(text, after + 1)));
    if (bytes == "+" && digitFollows) {
        const std::string_view literal = text.substr(offending.offset, decimalEnd(text, after) - offending.offset);
        // Dropping the plus from +.5 would leave .5, which is no number either, so no rewriting is
        // offered.
        if (literal.size() > longestShown || literal[1] == '.')
            return "numbers take no '+': leave it out";
        return "numbers take no '+': write " + std::string(literal) + " as " + std::string(literal.substr(1));
    }

    if (bytes == "/" && byteAt(text, after) == '*')
        return "comments run from // to the end of the line: there are no /* */ comments";

    if (bytes == "\"")
        return "this '\"' opens a string that is never closed";

    // A string missing its closing quote runs on to the next quote in the text, so the parse
    // stumbles only at the token after it. The hint points back to where that string began; two
    // newlines inside it make three lines.
    const std::string_view string = bytesOf(text, previous);
    if (previous.token == STRING && string.find('\n') != std::string_view::npos)
        return "the string at line " + std::to_string(previous.at.line) + ", column " +
               std::to_string(previous.at.column) + " runs over " +
               std::to_string(std::count(string.begin(), string.end(), '\n') + 1) +
               " lines to here: is its closing '\"' missing?";
    return "";
}
