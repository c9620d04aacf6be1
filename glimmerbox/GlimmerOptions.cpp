/*
 * Turns argv into one checked GlimmerOptions, or throws UsageError with the reason. The work has
 * two stages: readAll walks the words with getopt_long and has take check each value by itself and
 * store it in a Given; GlimmerOptions_read then checks what depends on several options and derives
 * the rest. Options may therefore come in any order, and a repeated one keeps its last value,
 * while operands pile up to be counted at the end. A request for help or the version stops the
 * first stage where it is met and skips the second.
 */
#include "glimmerbox/GlimmerOptions.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "render/RowScheduler.h"

// The defaults and limits are written out by hand here, so a change to the constants below or to
// the defaults in Given needs the same change in this text.
const char* const GlimmerOptions_help =
    "Usage: glimmerbox [OPTION]... SCENE [-o OUTPUT]\n"
    "Renders SCENE, a scene file (or - for standard input), to OUTPUT: a PNG for a\n"
    "name ending in .png, a raw PPM for one ending in .ppm. Without -o the picture\n"
    "is SCENE with its extension replaced by .png.\n"
    "\n"
    "  -o, --output=OUTPUT    the picture's file\n"
    "  -s, --size=WxH         the picture's width and height in pixels (default 640x480)\n"
    "      --fov=DEGREES      the horizontal field of view, above 0 and below 180\n"
    "      --zoom=Z           the view plane's distance from the eye (default 1)\n"
    "      --view=WxH         the view plane's width and height in scene units\n"
    "                         (default: 1 high and as wide as the picture)\n"
    "  -r, --depth=N          reflections followed, 0 to 10000000 (default 5)\n"
    "  -q, --quick            no shadows and no reflections: lit from the eye\n"
    "  -a, --aa=N             N x N rays a pixel, averaged, 1 to 16 (default 1)\n"
    "  -j, --threads=N        threads to use (default: every processor available)\n"
    "      --region=X,Y,W,H   only the W x H pixels from column X, row Y\n"
    "      --quiet            say nothing but errors\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "A scene with an error renders nothing and leaves OUTPUT as it was; the errors\n"
    "are shown as scenecheck shows them. Exit status: 0 when the picture is written,\n"
    "1 after an error in the scene or the render, 2 for a command line that cannot\n"
    "be run or a scene that cannot be read.\n";

namespace {

// The largest int32_t, so that a count checked against it can be narrowed without loss.
constexpr long largestCount = 2147483647;
constexpr long largestDepth = 10000000;
constexpr long largestSamples = 16;
constexpr long largestThreadCount = 1024;

// The codes start at 256, above every short option's letter, so the two kinds cannot clash in
// take, and optionName can tell them apart by code < 256.
enum LongOnly { FOV = 256, ZOOM, VIEW, REGION, QUIET, HELP, VERSION };

// The last field is what getopt_long returns, so --size and -s reach the same case in take. The
// row of nulls ends the table for getopt_long; the loops below skip it by its null name. A new
// option needs a row here, a case in take and, if it has a letter, a place in shortOptions.
const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"size", required_argument, nullptr, 's'},
    {"fov", required_argument, nullptr, FOV},    {"zoom", required_argument, nullptr, ZOOM},
    {"view", required_argument, nullptr, VIEW},  {"depth", required_argument, nullptr, 'r'},
    {"quick", no_argument, nullptr, 'q'},        {"aa", required_argument, nullptr, 'a'},
    {"threads", required_argument, nullptr, 'j'}, {"region", required_argument, nullptr, REGION},
    {"quiet", no_argument, nullptr, QUIET},      {"help", no_argument, nullptr, HELP},
    {"version", no_argument, nullptr, VERSION},  {nullptr, 0, nullptr, 0},
};

// Operands come back in place ('-'), missing arguments as ':' (':').
const char* const shortOptions = "-:o:s:r:qa:j:";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Must not return: callers go on to dereference their optionals, relying on a failed check having
// left through here.
[[noreturn]] void refuse(const std::string& message) { throw UsageError(message); }

// The option's names: "-s/--size", or "--fov" for one without a short form.
std::string optionName(int code)
{
    std::string name;
    for (const option& o : longOptions)
        if (o.name != nullptr && o.val == code)
            name = std::string("--") + o.name;
    return code < 256 ? std::string("-") + static_cast<char>(code) + "/" + name : name;
}

// Tells apart the two reasons for a '?' that carries a code: an option of ours given an unwanted
// value, and a letter that is not ours.
bool isKnown(int code)
{
    for (const option& o : longOptions)
        if (o.name != nullptr && o.val == code)
            return true;
    return false;
}

// A word getopt_long could not take: the start of more than one long
// option, or of none.
[[noreturn]] void refuseLongOption(const std::string& word)
{
    // Drops the dashes and any value: for "--siz=3" the '=' is at 5, so 3 characters are taken,
    // "siz". Without a '=' the count is huge and substr stops at the end of the word.
    const std::string name = word.substr(2, word.find('=') - 2);
    std::string candidates;
    // rfind from position 0 is a test for a prefix. "--qui" begins two names, so the message ends
    // in "--quick or --quiet?".
    for (const option& o : longOptions)
        if (o.name != nullptr && std::string(o.name).rfind(name, 0) == 0)
            candidates += (candidates.empty() ? "--" : " or --") + std::string(o.name);
    if (candidates.empty())
        refuse("unknown option " + quoted("--" + name));
    refuse("ambiguous option " + quoted("--" + name) + ": " + candidates + "?");
}

// A whole number in [least, most], the whole text and nothing else.
std::optional<long> wholeNumber(const std::string& text, long least, long most)
{
    // strtol would take these: an empty text reads as 0 with nothing left over, and a leading
    // space or plus is skipped.
    if (text.empty() || text[0] == ' ' || text[0] == '+')
        return std::nullopt;
    // strtol reports overflow through errno but does not clear it on success, so an old error
    // would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text left over, as in "4x", stops *end short of the terminator. A minus sign is read, and
    // the range then decides.
    if (errno != 0 || *end != '\0' || value < least || value > most)
        return std::nullopt;
    return value;
}

// The value of a count option, a whole number in [least, most]; refused otherwise.
long countOf(const char* name, const std::string& text, long least, long most)
{
    const std::optional<long> count = wholeNumber(text, least, most);
    if (!count)
        refuse(std::string(name) + " wants a whole number from " + std::to_string(least) + " to " +
               std::to_string(most) + ", not " + quoted(text));
    return *count;
}

// A finite real number, the whole text and nothing else.
std::optional<double> realNumber(const std::string& text)
{
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '+')
        return std::nullopt;
    // strtod also reads "inf" and "nan" and turns 1e999 into infinity; the isfinite test below
    // refuses all three.
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The text split at each separator.
std::vector<std::string> pieces(const std::string& text, const char* separators)
{
    // Starting with one empty piece makes n separators give n + 1 pieces. "640x" becomes "640" and
    // "", and the number readers refuse the empty one.
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (std::strchr(separators, c) != nullptr)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

struct PixelSize {
    int32_t width;
    int32_t height;
};

PixelSize pixelSize(const std::string& text)
{
    const std::vector<std::string> parts = pieces(text, "xX");
    // With other than two pieces both numbers stay empty, so a single message covers a wrong shape
    // and a wrong value.
    const std::optional<long> width = parts.size() == 2 ? wholeNumber(parts[0], 1, largestCount) : std::nullopt;
    const std::optional<long> height = parts.size() == 2 ? wholeNumber(parts[1], 1, largestCount) : std::nullopt;
    if (!width || !height)
        refuse("--size wants the width and height in pixels, as 640x480, not " + quoted(text));
    return {static_cast<int32_t>(*width), static_cast<int32_t>(*height)};
}

struct ViewSize {
    float width;
    float height;
};

ViewSize viewSize(const std::string& text)
{
    const std::vector<std::string> parts = pieces(text, "xX");
    const std::optional<double> width = parts.size() == 2 ? realNumber(parts[0]) : std::nullopt;
    const std::optional<double> height = parts.size() == 2 ? realNumber(parts[1]) : std::nullopt;
    // Sizes are kept in float, as tracer keeps them; one that rounds to 0 is no size.
    if (!width || !height || !(static_cast<float>(*width) > 0) || !(static_cast<float>(*height) > 0) ||
        !std::isfinite(static_cast<float>(*width)) || !std::isfinite(static_cast<float>(*height)))
        refuse("--view wants the view plane's width and height, above 0, as 4x3, not " + quoted(text));
    return {static_cast<float>(*width), static_cast<float>(*height)};
}

Picture region(const std::string& text)
{
    const std::vector<std::string> parts = pieces(text, ",");
    std::optional<long> numbers[4];
    // Column and row may be 0, but width and height must be at least 1. Unless there are exactly
    // four pieces the loop does not run, and the check below refuses the text.
    for (size_t i = 0; i < 4 && parts.size() == 4; i++)
        numbers[i] = wholeNumber(parts[i], i < 2 ? 0 : 1, largestCount);
    if (!numbers[0] || !numbers[1] || !numbers[2] || !numbers[3])
        refuse("--region wants X,Y,WIDTH,HEIGHT in pixels, as 0,0,640,120, not " + quoted(text));
    // One sample is only a start: --aa may come later on the line, so GlimmerOptions_read fills in
    // the real number.
    return {1, static_cast<int32_t>(*numbers[0]), static_cast<int32_t>(*numbers[1]),
            static_cast<int32_t>(*numbers[2]), static_cast<int32_t>(*numbers[3])};
}

// What the command line gave, before what follows from it is worked out.
struct Given {
    std::vector<std::string> operands;
    std::optional<std::string> output;
    PixelSize size{640, 480};
    // These are optional, without a default, because --fov must be refused beside a --zoom or
    // --view that was really given, even one that repeats the default.
    std::optional<double> fov;
    std::optional<float> zoom;
    std::optional<ViewSize> view;
    long reflectionDepth = 5;
    int quick = 0;
    long samples = 1;
    std::optional<long> threadCount;
    std::optional<Picture> region;
    bool quiet = false;
};

// Acts on one option; returns a request that ends the reading.
std::optional<GlimmerOptions::Request> take(int code, const std::string& value, Given& given)
{
    switch (code) {
    // The leading '-' in shortOptions makes getopt_long return 1 for an operand, with its text as
    // the value.
    case 1:
        given.operands.push_back(value);
        break;
    case 'o':
        given.output = value;
        break;
    case 's':
        given.size = pixelSize(value);
        break;
    case FOV: {
        const std::optional<double> degrees = realNumber(value);
        if (!degrees || !(*degrees > 0 && *degrees < 180))
            refuse("--fov wants the horizontal field of view in degrees, above 0 and below 180, not " +
                   quoted(value));
        given.fov = degrees;
        break;
    }
    case ZOOM: {
        const std::optional<double> zoom = realNumber(value);
        // Tested after narrowing to float, the width it is stored in: 1e-60 is above 0 as a double
        // but becomes 0 as a float.
        if (!zoom || !(static_cast<float>(*zoom) > 0) || !std::isfinite(static_cast<float>(*zoom)))
            refuse("--zoom wants the view plane's distance from the eye, above 0, not " + quoted(value));
        given.zoom = static_cast<float>(*zoom);
        break;
    }
    case VIEW:
        given.view = viewSize(value);
        break;
    case 'r':
        given.reflectionDepth = countOf("--depth", value, 0, largestDepth);
        break;
    case 'q':
        given.quick = 1;
        break;
    case 'a':
        given.samples = countOf("--aa", value, 1, largestSamples);
        break;
    case 'j':
        given.threadCount = countOf("--threads", value, 1, largestThreadCount);
        break;
    case REGION:
        given.region = region(value);
        break;
    case QUIET:
        given.quiet = true;
        break;
    case HELP:
        return GlimmerOptions::HELP;
    case VERSION:
        return GlimmerOptions::VERSION;
    }
    // Nothing returned means that reading goes on with the next option.
    return std::nullopt;
}

// Reads every option in order; getopt's own messages are left off for ours.
std::optional<GlimmerOptions::Request> readAll(int argc, char** argv, Given& given)
{
    // glibc restarts its scan from scratch at 0.
    optind = 0;
    opterr = 0;
    int code;
    // Ends with -1 at the last word or after "--", leaving optind at the first word not yet read.
    while ((code = getopt_long(argc, argv, shortOptions, longOptions, nullptr)) != -1) {
        if (code == '?') {
            // optopt names a short option getopt does not know, a long one
            // given a value it does not take, or is 0 for an unknown long
            // option, which is then the word just passed.
            if (optopt == 0)
                refuseLongOption(argv[optind - 1]);
            // "--quick=1" arrives here with optopt 'q' and is answered with "-q/--quick takes no
            // value".
            if (isKnown(optopt))
                refuse(optionName(optopt) + " takes no value");
            refuse("unknown option " + quoted(std::string("-") + static_cast<char>(optopt)));
        }
        if (code == ':')
            refuse(optionName(optopt) + " wants a value");
        // optarg is null for an option without an argument, and a std::string must not be built
        // from null.
        if (const std::optional<GlimmerOptions::Request> request = take(code, optarg != nullptr ? optarg : "", given))
            return request;
    }
    // What follows "--" is operands alone.
    for (int i = optind; i < argc; i++)
        given.operands.push_back(argv[i]);
    return std::nullopt;
}

}  // namespace

GlimmerOptions GlimmerOptions_read(int argc, char** argv)
{
    Given given;
    // Starts zeroed, so after an early return for help or the version only request has meaning.
    GlimmerOptions options{};
    if (const std::optional<GlimmerOptions::Request> request = readAll(argc, argv, given)) {
        options.request = *request;
        return options;
    }
    options.request = GlimmerOptions::RENDER;

    if (given.operands.empty())
        refuse("no scene given");
    if (given.operands.size() > 1)
        refuse("one scene at a time, not " + quoted(given.operands[0]) + " and " + quoted(given.operands[1]) +
               " (the picture's name goes after -o)");
    options.scenePath = given.operands[0];
    // Standard input has no file name from which to derive the picture's.
    if (!given.output && options.scenePath == "-")
        refuse("the scene comes from standard input: name the picture with -o");
    options.outputPath = given.output ? *given.output : OutputName_default(options.scenePath);
    const std::optional<PictureFormat> format = OutputName_format(options.outputPath);
    if (!format)
        refuse("the picture's name must end in .png or .ppm, not " + quoted(options.outputPath));
    options.format = *format;

    const PixelSize size = given.size;
    // Dividing the limit avoids the overflow that multiplying could cause. With --aa=16 a side may
    // be at most 2147483647 / 16 = 134217727 pixels, which keeps side times samples within
    // int32_t, as later code multiplies them in that type.
    if (size.width > largestCount / given.samples || size.height > largestCount / given.samples)
        refuse("--size " + std::to_string(size.width) + "x" + std::to_string(size.height) + " with --aa " +
               std::to_string(given.samples) + " makes more than 2147483647 rays across or down");
    options.width = size.width;
    options.height = size.height;

    if (given.fov && (given.zoom || given.view))
        refuse("--fov sets the view plane: it does not go with --zoom or --view");
    // Either the angle sets the whole view plane, or --view sets its size, or the picture's shape
    // does; in the last two the distance is --zoom or 1. "--zoom=2 --view=4x3" gives {2, 4, 3}.
    if (given.fov)
        options.view = ViewPlane_fromFieldOfView(*given.fov, size.width, size.height);
    else if (given.view)
        options.view = {given.zoom.value_or(1.0f), given.view->width, given.view->height};
    else
        options.view = ViewPlane_ofPicture(given.zoom.value_or(1.0f), size.width, size.height);

    options.picture = given.region.value_or(Picture{1, 0, 0, size.width, size.height});
    const Picture& area = options.picture;
    // Written as a subtraction because left + width could overflow. In a picture 640 wide, column
    // 600 with width 100 is refused, as 600 > 540. A region wider than the picture makes the right
    // side negative, which a left of 0 already exceeds.
    if (area.left > size.width - area.width || area.top > size.height - area.height)
        refuse("--region " + std::to_string(area.left) + "," + std::to_string(area.top) + "," +
               std::to_string(area.width) + "," + std::to_string(area.height) + " reaches past the " +
               std::to_string(size.width) + "x" + std::to_string(size.height) + " picture");
    // Set last, since both the given region and the default rectangle above carry 1. The rectangle
    // itself stays in picture pixels, not rays.
    options.picture.samples = static_cast<int32_t>(given.samples);

    options.reflectionDepth = static_cast<int32_t>(given.reflectionDepth);
    options.quick = given.quick;
    options.threadCount =
        given.threadCount ? static_cast<int>(*given.threadCount) : RowScheduler_processorCount();
    options.quiet = given.quiet;
    return options;
}
