// tools/ppm2png.py as a process: the PNG it writes, decoded with libpng, from
// plain and raw files of any maximum value, and every way it refuses its
// arguments, its input or its output.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/PPMFile.h"
#include "support/Process.h"
#include "tools/ToolRun.h"

namespace {

// Runs the converter script as a child process in a new temporary directory for each case and
// checks its exit status, its two output streams and the file it leaves. Cases that should succeed
// go from PPM bytes through convert to expectPng, which checks the chunk layout and header bytes
// before it has libpng decode the picture and compares the pixels. The refusal and open-error
// tests call runTool themselves, because they must arrange the directory before the run. The
// tables are walked under SCOPED_TRACE, so that a failure names its case.
const std::string usageLine = "usage: ppm2png.py [-h] INPUT.ppm OUTPUT.png\n";

struct DecodedPng {
    uint32_t width = 0;
    uint32_t height = 0;
    std::string rgb;  // three bytes a pixel, row 0 first
};

// Uses libpng's simplified API in its two steps: the begin call reads the header, the finish call
// the pixels. On failure the result keeps its zero size and empty pixels, so the caller's
// comparisons fail as well.
DecodedPng decodePng(const std::string& bytes)
{
    png_image image{};
    // libpng rejects the structure unless the version is set before the first call.
    image.version = PNG_IMAGE_VERSION;
    DecodedPng decoded;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "libpng: " << image.message;
        return decoded;
    }
    // Set after the begin call, which stores the file's own format here. PNG_IMAGE_SIZE depends on
    // it: a 2 x 2 picture in this format takes 12 bytes.
    image.format = PNG_FORMAT_RGB;
    std::string rgb(PNG_IMAGE_SIZE(image), '\0');
    // A row stride of 0 asks for rows without padding, the layout the expected strings have.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        return decoded;
    }
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.rgb = rgb;
    return decoded;
}

// The caller must leave four bytes from the offset on, else at() throws std::out_of_range. The
// bytes 00 00 00 0d give 13.
uint32_t bigEndian32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0xff would otherwise widen
    // to all ones and overwrite the higher bytes.
    for (size_t i = at; i < at + 4; i++)
        value = value << 8 | static_cast<unsigned char>(bytes.at(i));
    return value;
}

// The chunk types in file order, after the eight-byte signature.
std::vector<std::string> chunkTypes(const std::string& png)
{
    std::vector<std::string> types;
    // A chunk is a four-byte length, a four-byte type, the data and a four-byte checksum, hence 12
    // plus the length. IHDR has 13 data bytes, so the chunk after it starts at 8 + 25 = 33. The
    // condition guarantees that length and type can both be read.
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + bigEndian32(png, at))
        types.push_back(png.substr(at + 4, 4));
    return types;
}

// Bit depth, colour type and interlace method from the header chunk.
std::string headerFormat(const std::string& png)
{
    // IHDR data starts at 16, after signature, length and type. Width and height fill 16 to 23,
    // then come depth at 24, colour type at 25 and interlace at 28.
    return png.substr(24, 1) + png.substr(25, 1) + png.substr(28, 1);
}

// Converts ppm in a fresh directory; a run that fails leaves png empty.
struct Conversion {
    ProcessResult result;
    std::string png;
};

Conversion convert(const std::string& ppm)
{
    TempDir directory;
    writeFile(directory.file("in.ppm"), ppm);
    // Relative names with the directory as working directory keep the temporary path out of the
    // script's messages.
    Conversion conversion{runTool("ppm2png.py", {"in.ppm", "out.png"}, directory.path()), {}};
    if (std::filesystem::exists(directory.file("out.png")))
        conversion.png = readFile(directory.file("out.png"));
    return conversion;
}

void expectPng(const Conversion& conversion, uint32_t width, uint32_t height, const std::string& rgb)
{
    EXPECT_EQ(conversion.result.status, 0);
    EXPECT_EQ(conversion.result.out, "");
    EXPECT_EQ(conversion.result.err, "");
    // Fatal, unlike the checks above: headerFormat reads the byte at offset 28, so it needs 29
    // bytes.
    ASSERT_GE(conversion.png.size(), 29u);
    // Exact equality also demands a single IDAT and no optional chunks, such as gAMA, that could
    // change how libpng converts the samples.
    EXPECT_EQ(chunkTypes(conversion.png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // Eight bits, RGB, not interlaced.
    EXPECT_EQ(headerFormat(conversion.png), std::string("\x08\x02\x00", 3));
    const DecodedPng decoded = decodePng(conversion.png);
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.rgb, rgb);
}

// Builds strings that may hold zero bytes, which a plain literal would end at. Values must be from
// 0 to 255, since the cast keeps only the low byte.
std::string bytes(std::initializer_list<unsigned> values)
{
    std::string text;
    for (unsigned value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

struct ConversionCase {
    const char* what;
    std::string ppm;
    uint32_t width;
    uint32_t height;
    std::string rgb;
};

// A 2 x 2 bitmap of four distinct colours, as the tracer's writer stores it.
std::string tracerFile(int raw)
{
    const Bitmap bitmap = Bitmap_create(2, 2);
    Bitmap_setColorAt(bitmap, 0, 0, {255, 0, 0});
    Bitmap_setColorAt(bitmap, 1, 0, {0, 255, 0});
    Bitmap_setColorAt(bitmap, 0, 1, {0, 0, 255});
    // Three different channel values, so that swapped channels would show.
    Bitmap_setColorAt(bitmap, 1, 1, {1, 128, 254});
    TempDir directory;
    const PPMFile out = PPMFile_openOut(directory.file("image.ppm").c_str(), raw);
    PPMFile_writeBitmap(out, bitmap);
    PPMFile_close(out);
    Bitmap_delete(bitmap);
    return readFile(directory.file("image.ppm"));
}

}  // namespace

TEST(Ppm2png, ConvertsTheFilesTheTracerWrites)
{
    const std::string rgb = bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 128, 254});
    for (int raw : {1, 0}) {
        SCOPED_TRACE(raw);
        expectPng(convert(tracerFile(raw)), 2, 2, rgb);
    }
}

TEST(Ppm2png, ScalesSamplesByTheMaximumValue)
{
    // Expected samples are value * 255 / maximum, rounded to nearest. With maximum 15, 7 gives
    // 119. With 300, the bytes 01 2c are 300 and give 255, 00 96 are 150 and give 127.5, so 128,
    // and 1 gives 0.85, so 1.
    const ConversionCase cases[] = {
        {"maximum 255: unchanged", "P6\n2 1\n255\n" + bytes({255, 0, 7, 0, 128, 255}), 2, 1,
         bytes({255, 0, 7, 0, 128, 255})},
        {"maximum 15", "P6 2 1 15\n" + bytes({0, 1, 7, 8, 14, 15}), 2, 1,
         bytes({0, 17, 119, 136, 238, 255})},
        {"maximum 1", "P6 1 1 1\n" + bytes({0, 1, 1}), 1, 1, bytes({0, 255, 255})},
        // 1 * 255 / 2 = 127.5: halves round up.
        {"maximum 2", "P6 1 1 2\n" + bytes({0, 1, 2}), 1, 1, bytes({0, 128, 255})},
        // Above 255, two bytes a sample, the high byte first.
        {"maximum 65535", "P6 1 1 65535\n" + bytes({0x00, 0x00, 0x80, 0x00, 0xff, 0xff}), 1, 1,
         bytes({0, 128, 255})},
        {"maximum 300", "P6 1 1 300\n" + bytes({0x01, 0x2c, 0x00, 0x96, 0x00, 0x01}), 1, 1,
         bytes({255, 128, 1})},
        {"plain, maximum 15", "P3 2 1 15 0 1 7 8 14 15", 2, 1, bytes({0, 17, 119, 136, 238, 255})},
        {"plain, maximum 1000", "P3 1 1 1000 1000 500 2", 1, 1, bytes({255, 128, 1})},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectPng(convert(c.ppm), c.width, c.height, c.rgb);
    }
}

TEST(Ppm2png, ReadsAnyHeaderLayoutAndIgnoresWhatFollowsTheImage)
{
    const std::string rgb = bytes({1, 2, 3, 4, 5, 6});
    const ConversionCase cases[] = {
        {"comments before every number", "P6#a\n#b\n2#c\n1\n#d\n255\n" + rgb, 2, 1, rgb},
        {"tabs, form feeds, carriage returns", "P6\t2\f1\r\n255\r" + rgb, 2, 1, rgb},
        {"raw, bytes after the last pixel", "P6 2 1 255\n" + rgb + "P6 junk", 2, 1, rgb},
        {"plain, comments between samples, no final newline",
         "P3\n2 1\n255\n1 2 3 # first\n# whole line\n4 5 6", 2, 1, rgb},
        {"plain, tokens after the last pixel", "P3 2 1 255 1 2 3 4 5 6 7 x", 2, 1, rgb},
        {"plain, leading zeros", "P3 2 1 0255 001 2 3 4 5 06", 2, 1, rgb},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectPng(convert(c.ppm), c.width, c.height, c.rgb);
    }
}

TEST(Ppm2png, RefusesAFileItCannotConvertInOneLine)
{
    struct RefusalCase {
        // Distinct from an empty string, which creates a file of zero length.
        std::optional<std::string> ppm;  // no value: there is no input file
        std::string message;             // what follows "ppm2png.py: "
    };
    // Longer than the 4300 digits that recent Python versions convert to int by default, so the
    // script must still answer with its own message.
    const std::string manyDigits(5000, '9');
    // Near misses sit side by side: a header that ends right after the maximum is truncated, one
    // followed by # is malformed. In "1 2 # 3" the comment swallows the third sample, leaving 2 of
    // 3.
    const RefusalCase cases[] = {
        {std::nullopt, "cannot read in.ppm: No such file or directory"},
        {"", "in.ppm: empty file"},
        {"P", "in.ppm: not a PPM file: it must start with P3 or P6"},
        {"P5 1 1 255\n" + bytes({0, 0, 0}), "in.ppm: not a PPM file: it must start with P3 or P6"},
        {"p6 1 1 255\n" + bytes({0, 0, 0}), "in.ppm: not a PPM file: it must start with P3 or P6"},
        {"P6", "in.ppm: truncated header: it ends before the width"},
        {"P6\n# a comment that never ends", "in.ppm: truncated header: it ends before the width"},
        {"P6\n2 1\n", "in.ppm: truncated header: it ends before the maximum value"},
        {"P6 2 x1 255\n", "in.ppm: height is not a decimal number: 'x1'"},
        {"P6 -2 1 255\n", "in.ppm: width is not a decimal number: '-2'"},
        {"P6 0 1 255\n", "in.ppm: width must be from 1 to 2147483647"},
        {"P6 1 2147483648 255\n", "in.ppm: height must be from 1 to 2147483647"},
        {"P6 " + manyDigits + " 1 255\n", "in.ppm: width must be from 1 to 2147483647"},
        {"P6 1 1 0\n", "in.ppm: maximum value must be from 1 to 65535"},
        {"P6 1 1 65536\n", "in.ppm: maximum value must be from 1 to 65535"},
        {"P6 1 1 255", "in.ppm: truncated file: no pixel data"},
        {"P6 1 1 255#\n" + bytes({0, 0, 0}),
         "in.ppm: malformed header: no whitespace after the maximum value"},
        {"P6 2 1 255\n" + bytes({1, 2, 3, 4, 5}), "in.ppm: truncated pixel data: 5 of 6 bytes"},
        {"P6 1 1 65535\n" + bytes({1, 2, 3, 4, 5}), "in.ppm: truncated pixel data: 5 of 6 bytes"},
        {"P6 1 1 15\n" + bytes({16, 0, 0}), "in.ppm: sample 16 is larger than the maximum value 15"},
        {"P6 1 1 1000\n" + bytes({0x03, 0xe9, 0, 0, 0, 0}),
         "in.ppm: sample 1001 is larger than the maximum value 1000"},
        {"P3 2 1 255 1 2 3 4 5", "in.ppm: truncated pixel data: 5 of 6 samples"},
        {"P3 1 1 255 1 2 # 3", "in.ppm: truncated pixel data: 2 of 3 samples"},
        {"P3 1 1 255 1 -2 3", "in.ppm: sample is not a decimal number: '-2'"},
        {"P3 1 1 255 1 2 3x", "in.ppm: sample is not a decimal number: '3x'"},
        {"P3 1 1 255 1 256 3", "in.ppm: sample 256 is larger than the maximum value 255"},
        {"P3 1 1 255 1 2 " + manyDigits, "in.ppm: sample is larger than the maximum value"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir directory;
        if (c.ppm)
            writeFile(directory.file("in.ppm"), *c.ppm);
        // Put there before the run so that the last check can show that a refusal leaves an
        // existing output untouched.
        writeFile(directory.file("out.png"), "the old picture");
        const ProcessResult result = runTool("ppm2png.py", {"in.ppm", "out.png"}, directory.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // Compares the whole stream, so a Python traceback or a second line fails the case.
        EXPECT_EQ(result.err, "ppm2png.py: " + c.message + "\n");
        EXPECT_EQ(readFile(directory.file("out.png")), "the old picture");
    }
}

TEST(Ppm2png, ReportsAnInputOrOutputItCannotOpen)
{
    struct OpenCase {
        std::string input;
        std::string output;
        std::string message;
    };
    // A valid picture, so that only opening a file can go wrong.
    const std::string image = "P6 1 1 255\n" + bytes({1, 2, 3});
    const OpenCase cases[] = {
        {"directory", "out.png", "cannot read directory: Is a directory"},
        {"in.ppm", "missing/out.png", "cannot write missing/out.png: No such file or directory"},
        {"in.ppm", "directory", "cannot write directory: Is a directory"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir directory;
        writeFile(directory.file("in.ppm"), image);
        // Serves as the unreadable input and as the unwritable output; "missing" is never created.
        std::filesystem::create_directory(directory.file("directory"));
        const ProcessResult result = runTool("ppm2png.py", {c.input, c.output}, directory.path());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "ppm2png.py: " + c.message + "\n");
    }
}

TEST(Ppm2png, HelpAndWrongArguments)
{
    // The usage line is matched as a prefix, newline included. No in.ppm exists in these runs, so
    // the arguments must be judged before any file is opened.
    expectArgumentHandling("ppm2png.py", usageLine,
                           {
                               {{"-h"}, true},
                               {{"--help"}, true},
                               {{"in.ppm", "--help"}, true},
                               {{}, false},
                               {{"in.ppm"}, false},
                               {{"in.ppm", "out.png", "extra"}, false},
                               {{"--frobnicate", "in.ppm", "out.png"}, false},
                               // Abbreviations are not taken for --help.
                               {{"--he"}, false},
                           });
}
