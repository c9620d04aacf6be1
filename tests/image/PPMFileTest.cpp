/*
 * Runs the PPM reader and writer on whole byte strings, which written and readBack carry through a
 * file in a temporary directory. The tests pin the exact output of the raw and the plain form, the
 * headers and samples the reader takes, the message for what it refuses, and the progress lines on
 * standard error. Opening is tested too, for bad paths, full devices and closed standard streams.
 * Bitmaps that come from the reader belong to the caller, while readImage copies the pixels out
 * and deletes its bitmap.
 */
#include "image/PPMFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "image/ImageTestSupport.h"
#include "support/Progress.h"

namespace {

// Part of the expected bytes of both forms. Its text lines start with "#", so the reader has to
// skip them as comments when it reads back a written file.
const std::string banner =
    "#********************************************\n"
    "#* Glimmerbox                               *\n"
    "#* Who knew nice code could be this fast... *\n"
    "#********************************************\n\n";

std::string written(Bitmap bitmap, int raw)
{
    TempDir dir;
    const std::string path = dir.file("out.ppm");
    const PPMFile ppm = PPMFile_openOut(path.c_str(), raw);
    PPMFile_writeBitmap(ppm, bitmap);
    // Closing flushes what is still buffered, so it has to happen before the file is read.
    PPMFile_close(ppm);
    return readFile(path);
}

// Reads bytes as a PPM file; the caller deletes the bitmap.
Bitmap readBack(const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.file("in.ppm");
    writeFile(path, bytes);
    const PPMFile ppm = PPMFile_openIn(path.c_str());
    struct Closer {
        PPMFile ppm;
        // Runs after the returned bitmap has been read, where no plain statement could follow, and
        // also when an exception leaves the read.
        ~Closer() { PPMFile_close(ppm); }
    } closer{ppm};
    return PPMFile_readBitmap(ppm);
}

// Goes through Bitmap_colorAt instead of the data pointer, so the result is red, green, blue per
// pixel, row after row, whatever the layout in memory.
std::string pixelsOf(Bitmap bitmap)
{
    std::string pixels;
    for (uint32_t y = 0; y < bitmap.height; y++) {
        for (uint32_t x = 0; x < bitmap.width; x++) {
            const Color color = Bitmap_colorAt(bitmap, x, y);
            // The casts are needed because a braced list refuses an implicit narrowing to char.
            pixels += {static_cast<char>(color.red), static_cast<char>(color.green),
                       static_cast<char>(color.blue)};
        }
    }
    return pixels;
}

// Width, height and pixel bytes of the image in bytes, read quietly.
struct ReadImage {
    uint32_t width, height;
    std::string pixels;
};

// Reads, copies and deletes inside the capture, so the progress lines of plain images stay out of
// the test log and the caller has nothing to free.
ReadImage readImage(const std::string& bytes)
{
    ReadImage image{};
    capturedStderr([&] {
        const Bitmap bitmap = readBack(bytes);
        image = {bitmap.width, bitmap.height, pixelsOf(bitmap)};
        Bitmap_delete(bitmap);
    });
    return image;
}

// The samples are only 0 and 255, so the raw form contains zero bytes and bytes above 127. The
// caller deletes the bitmap.
Bitmap redBlue()
{
    const Bitmap bitmap = Bitmap_create(2, 1);
    Bitmap_setColorAt(bitmap, 0, 0, {255, 0, 0});
    Bitmap_setColorAt(bitmap, 1, 0, {0, 0, 255});
    return bitmap;
}

}  // namespace

TEST(PPMFile, WritesTheRawFormWithTheFixedHeader)
{
    const Bitmap bitmap = redBlue();
    const std::string bytes = written(bitmap, 1);
    EXPECT_EQ(bytes.size(), 202u);
    EXPECT_EQ(bytes, "P6\n" + banner + "2 1\n255\n" + std::string("\xff\0\0\0\0\xff", 6));
    Bitmap_delete(bitmap);
}

TEST(PPMFile, WritesThePlainFormOnePixelPerLine)
{
    const Bitmap bitmap = redBlue();
    EXPECT_EQ(written(bitmap, 0), "P3\n" + banner + "2 1\n255\n255 0 0\n0 0 255\n");
    Bitmap_delete(bitmap);
}

TEST(PPMFile, ReadsBackWhatItWroteInBothForms)
{
    const Bitmap bitmap = patternBitmap(5, 3);
    // 0 sends the 45 samples through decimal text and 1 through single bytes; both have to return
    // them unchanged.
    for (const int raw : {0, 1}) {
        const ReadImage image = readImage(written(bitmap, raw));
        EXPECT_EQ(image.width, 5u) << raw;
        EXPECT_EQ(image.height, 3u) << raw;
        EXPECT_EQ(image.pixels, pixelsOf(bitmap)) << raw;
    }
    Bitmap_delete(bitmap);
}

TEST(PPMFile, AcceptsAnyHeaderLayout)
{
    // 18 samples for 3 x 2 pixels. The values 9 to 13 are whitespace characters, so a reader that
    // skipped whitespace inside raw data would lose them.
    const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The last case fixes the token limit: 254 zeros and the 3 make 255 characters, still
    // accepted, while RefusesBrokenFiles has one of 256 that is not.
    const Case cases[] = {
        {"one line, one separator byte", "P6 3 2 255 " + pixels},
        {"the separator is any whitespace byte", "P6\t3\r2\f255\n" + pixels},
        {"comment between height and maximum", "P6\n3 2\n# a comment\n255\n" + pixels},
        {"two comment lines in a row", "P6\n#one\n#two\n3\n#three\n  #four\n2\n255\n" + pixels},
        {"comment right after the magic", "P6# comment\n3 2 255\n" + pixels},
        {"longest token", "P6 " + std::string(254, '0') + "3 2 255 " + pixels},
    };
    for (const Case& c : cases) {
        const ReadImage image = readImage(c.bytes);
        EXPECT_EQ(image.width, 3u) << c.name;
        EXPECT_EQ(image.height, 2u) << c.name;
        EXPECT_EQ(image.pixels, pixels) << c.name;
    }
}

// A sample keeps its value whatever the maximum says: 15 of 15 is stored as 15, not stretched to
// 255. Plain samples outside 0 to 255 are clamped, so 300 -1 256 0 +12 -300 gives 255 0 255 0 12
// 0. Text after the digits is dropped, so 1#2 3x 1.9 gives 1 3 1.
TEST(PPMFile, KeepsSamplesUnscaledAndClampsPlainOnes)
{
    EXPECT_EQ(readImage(std::string("P6 1 1 15\n\x0f\x07\x00", 13)).pixels, std::string("\x0f\x07\x00", 3));
    // Only one byte separates the maximum from the pixels, whatever follows it.
    EXPECT_EQ(readImage("P6 1 1 255\n\n\t ").pixels, "\n\t ");
    EXPECT_EQ(readImage("P3 1 1 15\n15 7 0\n").pixels, std::string("\x0f\x07\x00", 3));
    // Comments between samples; the last sample ends at the end of the file.
    EXPECT_EQ(readImage("P3 2 1 255\n300 -1 # comment\n 256\n#c\n0 +12 -300").pixels,
              std::string("\xff\x00\xff\x00\x0c\x00", 6));
    // A "#" inside a token belongs to it; the number ends at the first non-digit.
    EXPECT_EQ(readImage("P3 1 1 255\n1#2 3x 1.9\n").pixels, std::string("\x01\x03\x01", 3));
}

TEST(PPMFile, ZeroSizedImagesAreEmpty)
{
    // The last header ends right after its maximum. Without pixels that is enough, whereas the
    // same ending on a 1 x 1 image is refused as unreadable.
    for (const char* bytes : {"P6 0 5 255\n", "P3 5 0 255\n", "P6 0 0 255"}) {
        const ReadImage image = readImage(bytes);
        EXPECT_EQ(image.width * image.height, 0u) << bytes;
    }
}

TEST(PPMFile, WritesAProgressLinePerPlainPixelToStandardError)
{
    // One line for each of the four pixels, with x running fastest.
    EXPECT_EQ(capturedStderr([] { Bitmap_delete(readBack("P3 2 2 255\n1 2 3 4 5 6\n7 8 9 10 11 12\n")); }),
              "x: 0 y: 0\nx: 1 y: 0\nx: 0 y: 1\nx: 1 y: 1\n");
    // The twelve digits are the twelve raw sample bytes of 2 x 2 pixels; the raw form reports no
    // progress.
    EXPECT_EQ(capturedStderr([] { Bitmap_delete(readBack("P6 2 2 255\n123456789012")); }), "");

    // Many lines, written in chunks, stay whole and in order.
    const Bitmap bitmap = patternBitmap(300, 200);
    const std::string plain = written(bitmap, 0);
    // 60,000 lines, so text lost, repeated or swapped where one chunk ends and the next begins
    // would show.
    EXPECT_EQ(capturedStderr([&] { Bitmap_delete(readBack(plain)); }), pixelProgress(300, 200));
    Bitmap_delete(bitmap);
}

TEST(PPMFile, WritesNoProgressLinesWithoutAStream)
{
    TempDir dir;
    const std::string path = dir.file("in.ppm");
    writeFile(path, "P3 2 1 255\n1 2 3 4 5 6\n");
    const PPMFile ppm = PPMFile_openIn(path.c_str());
    // Declared outside the lambda because the pixels are checked after the capture has ended.
    Bitmap bitmap{};
    // A null stream turns off the lines only; the pixels are read as usual. Without the second
    // argument, as in readBack, they go to standard error.
    EXPECT_EQ(capturedStderr([&] { bitmap = PPMFile_readBitmap(ppm, nullptr); }), "");
    PPMFile_close(ppm);
    EXPECT_EQ(pixelsOf(bitmap), std::string("\1\2\3\4\5\6", 6));
    Bitmap_delete(bitmap);
}

TEST(PPMFile, ProgressLinesOfPixelsReadComeBeforeAFailure)
{
    // Eleven of twelve samples are there, so three pixels are complete and the fourth lacks its
    // blue. The three finished lines have to be written out before the error is raised, or the
    // capture would miss them.
    const std::string err = capturedStderr(
        [] { expectFatal([] { readBack("P3 2 2 255\n1 2 3 4 5 6 7 8 9 10 11"); }, "Unable to read from PPM file"); });
    EXPECT_EQ(err, "x: 0 y: 0\nx: 1 y: 0\nx: 0 y: 1\n");
}

TEST(PPMFile, RefusesBrokenFiles)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The messages separate the stages of reading, so a case also shows which check comes first: a
    // negative width is reported as a bad size although the pixel data is missing too.
    const char* notPPM = "Not a PPM file";
    const char* unreadable = "Unable to read from PPM file";
    const char* badSize = "PPM image size out of range";
    const char* badMaximum = "PPM maximum sample value out of range";
    // Several cases sit right at a limit: 2147483648 is one above the largest width, 256 is the
    // first maximum that needs two bytes, and the height of 23 digits overflows 64 bits, so the
    // conversion has to notice that. The last case passes the size check with both sides at their
    // limit and fails in Bitmap_create instead, hence its different message.
    const Case cases[] = {
        {"empty file", "", notPPM},
        {"one byte", "P", notPPM},
        {"P5", "P5 1 1 255\n\x01", notPPM},
        {"lower-case p6", "p6 1 1 255\n\x01\x02\x03", notPPM},
        {"P7", "P7 1 1 255\n\x01\x02\x03", notPPM},
        {"token of 256 characters", "P6 " + std::string(255, '0') + "1 1 255\n\x01\x02\x03", notPPM},
        {"long token in the pixel data", "P3 1 1 255\n" + std::string(300, '1'), notPPM},
        {"nothing after the magic", "P6", unreadable},
        {"end of file before the height", "P3 1\n  ", unreadable},
        {"end of file inside a comment", "P6 1 1\n# no line feed", unreadable},
        {"end of file inside a raw pixel", "P6 2 1 255\n\x01\x02\x03\x04\x05", unreadable},
        {"no raw pixel data", "P6 1 1 255", unreadable},
        {"end of file before a plain sample", "P3 1 1 255\n1 2 ", unreadable},
        {"negative width", "P6 -1 1 255\n", badSize},
        {"negative height", "P3 1 -2 255\n", badSize},
        {"width above 2147483647", "P6 2147483648 1 255\n", badSize},
        {"height beyond long", "P6 1 99999999999999999999999 255\n", badSize},
        {"two-byte samples", "P6 1 1 256\n\x01\x02\x03\x04\x05\x06", badMaximum},
        {"maximum 65535", "P6 1 1 65535\n\x01\x02\x03\x04\x05\x06", badMaximum},
        {"maximum 0", "P3 1 1 0\n0 0 0\n", badMaximum},
        {"maximum missing a digit", "P3 1 1 x\n0 0 0\n", badMaximum},
        {"size beyond memory", "P6 2147483647 2147483647 255\n", "Out of memory when creating bitmap data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The delete is reached only if the file is accepted against expectation. The outer
        // capture swallows progress lines of plain cases that get as far as a pixel.
        capturedStderr([&] { expectFatal([&] { Bitmap_delete(readBack(c.bytes)); }, c.message); });
    }
}

TEST(PPMFile, OpenFailuresAreFatal)
{
    TempDir dir;
    // Linux lets a directory be opened for reading and fails at the first read, so the opener has
    // to notice it itself to give this message.
    expectFatal([&] { PPMFile_openIn(dir.path().c_str()); }, "Can't open PPM-file for input");
    expectFatal([&] { PPMFile_openIn(dir.file("missing").c_str()); }, "Can't open PPM-file for input");
    expectFatal([&] { PPMFile_openOut(dir.file("no/such/dir").c_str(), 1); }, "Can't open PPM-file for output");
    expectFatal([&] { PPMFile_openOut(dir.path().c_str(), 1); }, "Can't open PPM-file for output");
}

TEST(PPMFile, WriteErrorsAreFatalInBothForms)
{
    // Larger than the stream's buffer, so the pixel writes themselves fail.
    const Bitmap bitmap = patternBitmap(64, 64);
    for (const int raw : {0, 1}) {
        SCOPED_TRACE(raw);
        const PPMFile ppm = PPMFile_openOut("/dev/full", raw);
        expectFatal([&] { PPMFile_writeBitmap(ppm, bitmap); }, "Unable to write to file");
        // The file stays open after the failed write, and closing it must not raise a second
        // error.
        PPMFile_close(ppm);
    }
    Bitmap_delete(bitmap);
}

TEST(PPMFile, StandardOutputIsWrappedWhenOpen)
{
    const PPMFile ppm = PPMFile_openStdOut(1);
    // The wrapper holds stdout itself and not a copy, so it is not closed here; the test program
    // still prints to it.
    EXPECT_EQ(ppm.file, stdout);
    EXPECT_EQ(ppm.raw, 1);
    // Standard output is back by the time a failure is reported on it.
    expectFatal(
        [] {
            RedirectedDescriptor closed(STDOUT_FILENO);
            PPMFile_openStdOut(1);
        },
        "Can't open PPM-file for output on stdout");
}

TEST(PPMFile, OpenedFilesNeverTakeTheSlotOfAClosedStandardStream)
{
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, "P6 1 1 255\n\x01\x02\x03");
    // A plain open returns the lowest free number, which is the closed descriptor in either round.
    // Anything printed to standard output later would then land in the image.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        int inFd = -1, outFd = -1;
        bool reopened = true;
        {
            RedirectedDescriptor closed(fd);
            const PPMFile in = PPMFile_openIn(path.c_str());
            const PPMFile out = PPMFile_openOut(dir.file("out.ppm").c_str(), 1);
            // Taken while the files are open, since a closed stream has no descriptor to ask for.
            // The checks wait until the standard stream is back, so that a failure can be printed.
            inFd = fileno(in.file);
            outFd = fileno(out.file);
            reopened = isOpen(fd);
            PPMFile_close(in);
            PPMFile_close(out);
        }
        EXPECT_GT(inFd, STDERR_FILENO) << fd;
        EXPECT_GT(outFd, STDERR_FILENO) << fd;
        EXPECT_FALSE(reopened) << fd;
    }
}
