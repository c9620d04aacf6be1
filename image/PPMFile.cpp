#include "image/PPMFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "geometry/Error.h"
#include "image/Descriptor.h"

namespace {

// Longest token the reader accepts; longer ones cannot be a number of a PPM file.
constexpr size_t maxTokenLength = 255;
// Largest width or height: the image loops count pixels in signed 32-bit integers.
constexpr long maxDimension = 2147483647;

[[noreturn]] void raiseReadError()
{
    Error_raise("Unable to read from PPM file");
}

[[noreturn]] void raiseWriteError()
{
    Error_raise("Unable to write to file");
}

// The text of one token is its number; end of file may end a token that has begun.
long readToken(FILE* file)
{
    int c = std::getc(file);
    for (;;) {
        while (std::isspace(c))
            c = std::getc(file);
        if (c != '#')
            break;
        while (c != '\n') {
            c = std::getc(file);
            if (c == EOF)
                raiseReadError();
        }
        c = std::getc(file);
    }
    if (c == EOF)
        raiseReadError();

    char token[maxTokenLength + 1];
    size_t length = 0;
    while (c != EOF && !std::isspace(c)) {
        if (length == maxTokenLength)
            Error_raise("Not a PPM file");
        token[length++] = static_cast<char>(c);
        c = std::getc(file);
    }
    token[length] = '\0';
    return std::strtol(token, nullptr, 10);
}

uint32_t readDimension(FILE* file)
{
    const long value = readToken(file);
    if (value < 0 || value > maxDimension)
        Error_raise("PPM image size out of range");
    return static_cast<uint32_t>(value);
}

unsigned char readPlainSample(FILE* file)
{
    return static_cast<unsigned char>(std::clamp(readToken(file), 0L, 255L));
}

size_t byteCount(Bitmap bitmap)
{
    return static_cast<size_t>(bitmap.width) * bitmap.height * 3;
}

// The "x: %d y: %d\n" lines of a plain file, gathered into large writes: standard
// error is unbuffered, and a line per write would cost a system call per pixel.
// Whatever is gathered is written when the reader leaves, by error or not.
// Without a stream the lines are not made.
class ProgressLines {
public:
    explicit ProgressLines(std::FILE* stream) : stream_(stream) {}
    ProgressLines(const ProgressLines&) = delete;
    ProgressLines& operator=(const ProgressLines&) = delete;
    ~ProgressLines() { flush(); }

    void add(uint32_t x, uint32_t y)
    {
        if (stream_ == nullptr)
            return;
        if (sizeof buffer_ - length_ < maxLineLength)
            flush();
        append("x: ");
        appendNumber(x);
        append(" y: ");
        appendNumber(y);
        append("\n");
    }

private:
    // "x: " and " y: " around two numbers of up to ten digits, and a line feed.
    static constexpr size_t maxLineLength = 3 + 10 + 4 + 10 + 1;

    void append(const char* text)
    {
        while (*text != '\0')
            buffer_[length_++] = *text++;
    }

    void appendNumber(uint32_t number)
    {
        length_ = static_cast<size_t>(
            std::to_chars(buffer_ + length_, buffer_ + sizeof buffer_, number).ptr - buffer_);
    }

    void flush()
    {
        if (length_ > 0)
            std::fwrite(buffer_, 1, length_, stream_);
        length_ = 0;
    }

    std::FILE* stream_;
    char buffer_[65536];
    size_t length_ = 0;
};

void readPlainPixels(FILE* file, Bitmap bitmap, std::FILE* progressStream)
{
    ProgressLines progress(progressStream);
    for (uint32_t y = 0; y < bitmap.height; y++) {
        for (uint32_t x = 0; x < bitmap.width; x++) {
            const unsigned char red = readPlainSample(file);
            const unsigned char green = readPlainSample(file);
            const unsigned char blue = readPlainSample(file);
            Bitmap_setColorAt(bitmap, x, y, {red, green, blue});
            progress.add(x, y);
        }
    }
}

// The raw samples lie in the file exactly as in the bitmap's block: row 0 first,
// red, green, blue per pixel.
void readRawPixels(FILE* file, Bitmap bitmap)
{
    const size_t count = byteCount(bitmap);
    if (count != 0 && std::fread(bitmap.data, 1, count, file) != count)
        raiseReadError();
}

void writePlainPixels(FILE* file, Bitmap bitmap)
{
    for (uint32_t y = 0; y < bitmap.height; y++) {
        for (uint32_t x = 0; x < bitmap.width; x++) {
            const Color color = Bitmap_colorAt(bitmap, x, y);
            if (std::fprintf(file, "%d %d %d\n", color.red, color.green, color.blue) < 0)
                raiseWriteError();
        }
    }
}

void writeRawPixels(FILE* file, Bitmap bitmap)
{
    const size_t count = byteCount(bitmap);
    if (count != 0 && std::fwrite(bitmap.data, 1, count, file) != count)
        raiseWriteError();
}

}  // namespace

PPMFile PPMFile_openIn(const char* path)
{
    const int fd = Descriptor_open(path, O_RDONLY);
    if (fd < 0)
        Error_raise("Can't open PPM-file for input");
    // A directory opens for reading but holds no image.
    struct stat status;
    FILE* file = nullptr;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode) || (file = fdopen(fd, "r")) == nullptr) {
        close(fd);
        Error_raise("Can't open PPM-file for input");
    }
    return {file, 0};
}

PPMFile PPMFile_openOut(const char* path, int raw)
{
    FILE* file = Descriptor_openStream(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, "w");
    if (file == nullptr)
        Error_raise("Can't open PPM-file for output");
    return {file, raw};
}

PPMFile PPMFile_openStdOut(int raw)
{
    if (stdout == nullptr || fcntl(STDOUT_FILENO, F_GETFD) < 0)
        Error_raise("Can't open PPM-file for output on stdout");
    return {stdout, raw};
}

Bitmap PPMFile_readBitmap(PPMFile ppm) { return PPMFile_readBitmap(ppm, stderr); }

Bitmap PPMFile_readBitmap(PPMFile ppm, std::FILE* progress)
{
    const int p = std::getc(ppm.file);
    const int form = std::getc(ppm.file);
    if (p != 'P' || (form != '3' && form != '6'))
        Error_raise("Not a PPM file");

    const uint32_t width = readDimension(ppm.file);
    const uint32_t height = readDimension(ppm.file);
    // Samples are single bytes up to 255; larger maxima mean two-byte samples.
    const long maxval = readToken(ppm.file);
    if (maxval < 1 || maxval > 255)
        Error_raise("PPM maximum sample value out of range");

    const Bitmap bitmap = Bitmap_create(width, height);
    try {
        if (form == '3')
            readPlainPixels(ppm.file, bitmap, progress);
        else
            readRawPixels(ppm.file, bitmap);
    } catch (...) {
        Bitmap_delete(bitmap);
        throw;
    }
    return bitmap;
}

void PPMFile_writeBitmap(PPMFile ppm, Bitmap bitmap)
{
    const int written = std::fprintf(ppm.file,
                                     "%s\n"
                                     "#********************************************\n"
                                     "#* Glimmerbox                               *\n"
                                     "#* Who knew nice code could be this fast... *\n"
                                     "#********************************************\n\n"
                                     "%u %u\n"
                                     "%d\n",
                                     ppm.raw ? "P6" : "P3", bitmap.width, bitmap.height, 255);
    if (written < 0)
        raiseWriteError();
    if (ppm.raw)
        writeRawPixels(ppm.file, bitmap);
    else
        writePlainPixels(ppm.file, bitmap);
}

void PPMFile_close(PPMFile ppm)
{
    if (ppm.file != nullptr)
        std::fclose(ppm.file);
}
