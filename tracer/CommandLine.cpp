/*
 * Turns argv and built-in defaults into the settings of one run. CommandLine_scan collects the
 * options in a local Options, derives a missing dimension, checks the ranges and hands back a
 * refusal as data; CommandLine_read calls it and raises a FatalError for rejected options, a
 * refusal or a missing operand. The options are read to the end before the first check, because a
 * dimension can be derived only once it is known which ones were given. Scanning goes through
 * getopt's global state, so calls must not overlap.
 */
#include "tracer/CommandLine.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <string>

#include "geometry/Error.h"

namespace {

// The options as given. Counts stay long until checked, so that a value
// beyond 32 bits is refused rather than wrapped.
struct Options {
    float zoom = 1;
    float worldWidth = 1;
    float worldHeight = 1;
    long pixelWidth = 240;
    long pixelHeight = 240;
    long reflectionDepth = 5;
    int quick = 0;
    long errorCount = 0;
    unsigned givenDimensions = 0;
    // Eight bits: every -x, -y, -w and -h counts, repetitions too, and 256 wrap to 0.
    uint8_t dimensionCount = 0;
};

// One bit per dimension, so a repeated option sets nothing new: -x with -w gives 1 | 4 = 5.
enum : unsigned { givenPixelWidth = 1, givenPixelHeight = 2, givenWorldWidth = 4, givenWorldHeight = 8 };

constexpr long maxReflectionDepth = 10000000;
// Exact as a double, so quotients can be compared with it directly.
constexpr double maxPixels = 2147483647.0;

// One line of the settings shown, unless report is null.
[[gnu::format(printf, 2, 3)]] void say(std::FILE* report, const char* format, ...)
{
    if (report == nullptr)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(report, format, arguments);
    va_end(arguments);
}

// Takes the leading decimal number and ignores what follows: "12abc" gives 12, "abc" gives 0. A
// number too large for long saturates, and for a pixel count or the depth the later range checks
// refuse it.
long integerArgument(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

// deriveDimension needs both records: the count decides whether to derive, the bits decide what.
// With -x 10 -x 20 -w 3 the count is three but only two bits are set, so ypix becomes 1 / 3 * 20,
// cut to 6.
void countDimension(Options& o, unsigned bit)
{
    o.givenDimensions |= bit;
    ++o.dimensionCount;
}

void readOptions(int argc, char** argv, std::FILE* report, Options& o)
{
    // glibc restarts its scan from scratch at 0.
    optind = 0;
    int option;
    // A colon marks an option that takes an argument. An unknown letter or a missing argument
    // comes back as '?' and lands in default, so the scan goes on and counts further errors.
    while ((option = getopt(argc, argv, "qtr:z:x:y:w:h:")) != -1) {
        switch (option) {
        case 'q':
            o.quick = 1;
            say(report, "- No Shadows or Reflecions will be used\n");
            break;
        case 't':
            break;
        case 'r':
            o.reflectionDepth = integerArgument(optarg);
            say(report, "- reflectionDepth = %ld\n", o.reflectionDepth);
            break;
        case 'z': {
            const double zoom = std::strtod(optarg, nullptr);
            o.zoom = static_cast<float>(zoom);
            say(report, "- Zoom value = %f\n", zoom);
            break;
        }
        case 'x':
            o.pixelWidth = integerArgument(optarg);
            countDimension(o, givenPixelWidth);
            say(report, "- xpix = %ld\n", o.pixelWidth);
            break;
        case 'y':
            o.pixelHeight = integerArgument(optarg);
            countDimension(o, givenPixelHeight);
            say(report, "- ypix = %ld\n", o.pixelHeight);
            break;
        case 'w':
            // The line shows the integer reading; the real one is what counts.
            o.worldWidth = static_cast<float>(std::strtod(optarg, nullptr));
            countDimension(o, givenWorldWidth);
            say(report, "- width = %ld\n", integerArgument(optarg));
            break;
        case 'h':
            o.worldHeight = static_cast<float>(std::strtod(optarg, nullptr));
            countDimension(o, givenWorldHeight);
            say(report, "- height = %ld\n", integerArgument(optarg));
            break;
        default:
            // getopt has written its own diagnostic.
            ++o.errorCount;
            break;
        }
    }
}

[[noreturn]] void rejectCommandLine(std::FILE* report, long errorCount)
{
    std::fprintf(report, "%ld Commandline error(s)\n", errorCount);
    std::fprintf(report,
                 "usage: tracer <-flags>  files...\n"
                 "Available flags are:\n"
                 "-q = No Shadows or Reflecions will be used\n"
                 "-r <reflectionDepth> = Set the reflectiondepth\n"
                 "-z <zoom> = set zoom factor\n"
                 "-x <xpix> = set # pixels in x-axel\n"
                 "-y <ypix> = set # pixels in y-axel\n"
                 "-w <width> = set picture width\n"
                 "-h <height> = set picture height\n");
    Error_raise("");
}

void checkDivisor(double divisor, const char* dimension)
{
    if (divisor == 0)
        Error_raise(std::string("Can't calculate ") + dimension + ": division by zero");
}

// A derived pixel count is kept only if its truncation is a usable count.
long derivedPixelCount(double quotient, const char* dimension)
{
    const double count = std::trunc(quotient);
    // Written as a negation so that NaN, which fails both comparisons, is refused too. The test
    // must precede the cast, since converting an out-of-range double to long is undefined. A
    // quotient of 0.9 truncates to 0 and is refused.
    if (!(count >= 1 && count <= maxPixels))
        Error_raise(std::string("Calculated ") + dimension + " is not from 1 to 2147483647");
    return static_cast<long>(count);
}

// With exactly three dimensions counted, the first missing one follows from
// the others; each quotient is taken in double, left to right.
void deriveDimension(std::FILE* report, Options& o)
{
    // With fewer than three the defaults stand; four different ones leave nothing to derive.
    if (o.dimensionCount != 3)
        return;
    const double worldWidth = o.worldWidth;
    const double worldHeight = o.worldHeight;
    const double pixelWidth = static_cast<double>(o.pixelWidth);
    const double pixelHeight = static_cast<double>(o.pixelHeight);
    if (!(o.givenDimensions & givenPixelWidth)) {
        checkDivisor(worldHeight, "xpix");
        // For example, -w 4 -h 2 -y 100 gives 4 / 2 * 100 = 200.
        o.pixelWidth = derivedPixelCount(worldWidth / worldHeight * pixelHeight, "xpix");
        say(report, "Calculated xpix = %ld\n", o.pixelWidth);
    } else if (!(o.givenDimensions & givenPixelHeight)) {
        checkDivisor(worldWidth, "ypix");
        o.pixelHeight = derivedPixelCount(worldHeight / worldWidth * pixelWidth, "ypix");
        say(report, "Calculated ypix = %ld\n", o.pixelHeight);
    } else if (!(o.givenDimensions & givenWorldWidth)) {
        checkDivisor(pixelHeight, "width");
        // For example, -h 2 -x 300 -y 100 gives 2 * 300 / 100 = 6.
        const double width = worldHeight * pixelWidth / pixelHeight;
        o.worldWidth = static_cast<float>(width);
        say(report, "Calculated width = %f\n", width);
    } else if (!(o.givenDimensions & givenWorldHeight)) {
        checkDivisor(pixelWidth, "height");
        const double height = worldWidth * pixelHeight / pixelWidth;
        o.worldHeight = static_cast<float>(height);
        say(report, "Calculated height = %f\n", height);
    }
}

void checkPixelCount(long count, const char* dimension)
{
    // Applies to given and derived counts alike; a count that passes fits int32_t.
    if (count < 1 || count > static_cast<long>(maxPixels))
        Error_raise(std::string(dimension) + " must be from 1 to 2147483647");
}

}  // namespace

CommandLineScan CommandLine_scan(int argc, char** argv, std::FILE* report)
{
    Options o;
    readOptions(argc, argv, report, o);
    // Zeroed, so the early return after rejected options hands back zero settings, not
    // indeterminate ones.
    CommandLineScan scan{};
    scan.rejectedOptions = o.errorCount;
    scan.firstOperand = optind;
    if (o.errorCount > 0)
        return scan;
    // The derivation's line is part of the settings shown; the refusals follow it.
    try {
        // The first failure ends the block: a zero divisor is reported ahead of a bad depth, and a
        // bad depth ahead of a bad xpix.
        deriveDimension(report, o);
        if (o.reflectionDepth < 0 || o.reflectionDepth > maxReflectionDepth)
            Error_raise("reflectionDepth must be from 0 to 10000000");
        checkPixelCount(o.pixelWidth, "xpix");
        checkPixelCount(o.pixelHeight, "ypix");
    } catch (const FatalError& refusal) {
        scan.refusal = refusal;
    }
    // Filled in even after a refusal, when narrowing may have changed the counts, so refusal must
    // be tested before these values are used.
    scan.parameters =
        Parameters_create(o.zoom, o.worldWidth, o.worldHeight, static_cast<int32_t>(o.pixelWidth),
                          static_cast<int32_t>(o.pixelHeight));
    scan.reflectionDepth = static_cast<int32_t>(o.reflectionDepth);
    scan.quick = o.quick;
    return scan;
}

CommandLine CommandLine_read(int argc, char** argv, std::FILE* report)
{
    const CommandLineScan scan = CommandLine_scan(argc, argv, report);
    if (scan.rejectedOptions > 0)
        rejectCommandLine(report, scan.rejectedOptions);
    if (scan.refusal)
        throw *scan.refusal;
    // Tested last, so unusable values are reported ahead of a missing output path.
    if (scan.firstOperand >= argc)
        Error_raise("Can't open PPM-file for output");

    CommandLine commandLine;
    commandLine.parameters = scan.parameters;
    commandLine.reflectionDepth = scan.reflectionDepth;
    commandLine.quick = scan.quick;
    // Points into argv, which must therefore outlive the result; further operands are ignored.
    commandLine.outputPath = argv[scan.firstOperand];
    return commandLine;
}
