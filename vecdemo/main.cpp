// vecdemo: prints two vectors given as six integers, their scalar product,
// their cross product and the first one normalised, all on standard output.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "geometry/Error.h"
#include "geometry/Vector.h"

using DemoVector = BasicVector<double>;

static void Vector_printCartesian(DemoVector v)
{
    std::printf("(%f %f %f)\n", v.x, v.y, v.z);
}

// strtol's value limited to the signed 32-bit range: long is wider here.
static double operandValue(const char* text)
{
    const long n = std::strtol(text, nullptr, 10);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<double>(n);
}

static void printDemo(char** operands)
{
    const DemoVector first = Vector_createFromCartesian(
        operandValue(operands[0]), operandValue(operands[1]), operandValue(operands[2]));
    const DemoVector second = Vector_createFromCartesian(
        operandValue(operands[3]), operandValue(operands[4]), operandValue(operands[5]));

    Vector_printCartesian(first);
    Vector_printCartesian(second);
    // 0xE4 is the a-umlaut as one Latin-1 byte.
    std::printf("Skal\xE4" "rprod.: %f\n", Vector_dotProduct(first, second));
    std::printf("Kryssprod.: ");
    Vector_printCartesian(Vector_crossProduct(first, second));
    std::printf("v1 Nomerad: ");
    Vector_printCartesian(Vector_normalize(first));
}

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::puts("Usage: vecdemo x1 y1 z1 x2 y2 z2");
        return 1;
    }
    // The failure is copied out of its handler before the process ends, so no
    // exception is still being handled at exit, half-reachable to a leak checker.
    FatalError failure("");
    try {
        printDemo(argv + 1);
        return 0;
    } catch (const FatalError& e) {
        failure = e;
    }
    Error_printErrorAndExit(failure.what());
}
