#include "image/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/ImageTestSupport.h"

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// Writes a 1 x 1 image of the given colour.
void writeImage(const OutputFile& output, Color color)
{
    const Bitmap bitmap = Bitmap_create(1, 1);
    Bitmap_setColorAt(bitmap, 0, 0, color);
    PPMFile_writeBitmap(output.ppm(), bitmap);
    Bitmap_delete(bitmap);
}

std::string pixelOf(const std::string& path)
{
    const std::string bytes = readFile(path);
    return bytes.size() < 3 ? "" : bytes.substr(bytes.size() - 3);
}

// Sets the umask for the length of a test.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(OutputFile, WritesATemporaryFileAndRenamesItOnCommit)
{
    TempDir dir;
    const Umask mask(027);
    const std::string path = dir.file("image.ppm");
    {
        OutputFile output(path);
        EXPECT_EQ(output.ppm().raw, 1);
        writeImage(output, {1, 2, 3});
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(directoryEntries(dir.path()).size(), 1u);
        output.commit();
    }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
    EXPECT_EQ(readFile(path).substr(0, 3), "P6\n");
    EXPECT_EQ(pixelOf(path), "\x01\x02\x03");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
}

TEST(OutputFile, AnUncommittedOutputLeavesTheOldFileAlone)
{
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    expectFatal(
        [&] {
            OutputFile output(path);
            writeImage(output, {1, 2, 3});
            Error_raise("Bitmap coordinates out of range");
        },
        "Bitmap coordinates out of range");
    EXPECT_EQ(readFile(path), "old image");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});

    { OutputFile unused(dir.file("new.ppm")); }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
}

TEST(OutputFile, AReplacedFileKeepsItsMode)
{
    TempDir dir;
    const Umask mask(022);
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    chmod(path.c_str(), 0604);
    {
        OutputFile output(path);
        writeImage(output, {4, 5, 6});
        output.commit();
    }
    EXPECT_EQ(pixelOf(path), "\x04\x05\x06");
    EXPECT_EQ(modeOf(path) & 07777, 0604u);
}

TEST(OutputFile, AnUnwritableDirectoryFailsAtOpen)
{
    TempDir dir;
    std::vector<std::string> paths = {dir.file("missing/image.ppm"), "/proc/tracer-image.ppm", dir.path(),
                                      dir.path() + "/", ""};
    // Permissions bind everyone but root.
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0555);
    if (geteuid() != 0)
        paths.push_back(locked + "/image.ppm");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        expectFatal([&] { OutputFile output(path); }, "Can't open PPM-file for output");
    }
    EXPECT_TRUE(directoryEntries(locked).empty());
}

TEST(OutputFile, AFileThatCannotBeOpenedForWritingIsKept)
{
    // Permissions bind everyone but root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    chmod(path.c_str(), 0444);
    expectFatal([&] { OutputFile output(path); }, "Can't open PPM-file for output");
    EXPECT_EQ(readFile(path), "old image");
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
}

TEST(OutputFile, ASymbolicLinkIsWrittenThrough)
{
    TempDir dir;
    const std::string target = dir.file("target.ppm");
    const std::string link = dir.file("link.ppm");
    writeFile(target, "old image");
    ASSERT_EQ(symlink("target.ppm", link.c_str()), 0);
    {
        OutputFile output(link);
        writeImage(output, {7, 8, 9});
        output.commit();
    }
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(pixelOf(target), "\x07\x08\x09");
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link.ppm", "target.ppm"}));
}

TEST(OutputFile, ADeviceIsWrittenDirectly)
{
    {
        OutputFile output("/dev/null");
        writeImage(output, {7, 8, 9});
        output.commit();
    }
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    // The header fits the stream's buffer: the failure shows when it is flushed.
    OutputFile full("/dev/full");
    writeImage(full, {7, 8, 9});
    expectFatal([&] { full.commit(); }, "Unable to write to file");
}

TEST(OutputFile, NeverTakesTheSlotOfAClosedStandardStream)
{
    TempDir dir;
    for (const std::string& path : {dir.file("image.ppm"), std::string("/dev/null")}) {
        int fd = -1;
        bool reopened = true;
        {
            RedirectedDescriptor closed(STDIN_FILENO);
            OutputFile output(path);
            fd = fileno(output.ppm().file);
            reopened = isOpen(STDIN_FILENO);
        }
        EXPECT_GT(fd, STDERR_FILENO) << path;
        EXPECT_FALSE(reopened) << path;
    }
}
