/*
 * Checks what becomes of an output path from construction through writes to commit. A regular file
 * is written under a temporary name in the same directory and gets its real name on commit;
 * without a commit the directory stays as it was. Devices and FIFOs receive the bytes directly,
 * and a symbolic link stays a link while its target changes. Bad paths have to fail in the
 * constructor, before an image is produced.
 */
#include "image/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "image/ImageTestSupport.h"

namespace {

// Uses lstat, which does not follow links, because the symbolic link test has to see the link
// itself and not its target.
mode_t modeOf(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// The output knows no format: any bytes stand for the image.
void writeImage(const OutputFile& output, const std::string& bytes)
{
    // A full count only means that the stream took the bytes; a device error can still appear
    // later, when the buffer is flushed.
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), output.stream()), bytes.size());
}

// Sets the umask for the length of a test.
class Umask {
public:
    // umask returns the previous mask while setting the new one, so one call does both. The mask
    // belongs to the whole process, which is why the destructor has to put it back.
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(OutputFile, WritesATemporaryFileAndRenamesItOnCommit)
{
    TempDir dir;
    // A new file asks for 0666, and 0666 without the bits of 027 is the 0640 expected at the end.
    const Umask mask(027);
    const std::string path = dir.file("image.ppm");
    {
        OutputFile output(path);
        writeImage(output, "new image");
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::set<std::string> entries = entriesOf(dir.path());
        // Stops the test when the directory is empty, since the next lines dereference the first
        // entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.begin()->substr(0, 8), ".tracer-");
        // The nine bytes still sit in the stream's buffer, so the file is empty until commit
        // writes them out.
        EXPECT_EQ(readFile(dir.file(*entries.begin())), "");
        output.commit();
    }
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"image.ppm"});
    EXPECT_EQ(readFile(path), "new image");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
}

TEST(OutputFile, AnUncommittedOutputLeavesTheOldFileAlone)
{
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    const std::string message = fatalMessage([&] {
        OutputFile output(path);
        writeImage(output, "new image");
        // Fails after the image is written but before commit, the point at which a half-finished
        // image could replace the old one.
        Error_raise("Bitmap coordinates out of range");
    });
    EXPECT_EQ(message, "Bitmap coordinates out of range");
    EXPECT_EQ(readFile(path), "old image");
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"image.ppm"});

    { OutputFile unused(dir.file("new.ppm")); }
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"image.ppm"});
}

TEST(OutputFile, AReplacedFileKeepsItsMode)
{
    TempDir dir;
    // A new file would get 0644 under this mask, so the 0604 found at the end can only come from
    // the file that was replaced.
    const Umask mask(022);
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    chmod(path.c_str(), 0604);
    {
        OutputFile output(path);
        writeImage(output, "new image");
        output.commit();
    }
    EXPECT_EQ(readFile(path), "new image");
    EXPECT_EQ(modeOf(path) & 07777, 0604u);
}

TEST(OutputFile, AnUnwritableDirectoryFailsAtOpen)
{
    TempDir dir;
    // These fail for different reasons: a missing parent directory, a file system that takes no
    // new files, a directory given with and without its slash, and an empty path.
    std::vector<std::string> paths = {dir.file("missing/image.ppm"), "/proc/tracer-image.ppm", dir.path(),
                                      dir.path() + "/", ""};
    // Permissions bind everyone but root.
    const std::string locked = dir.file("locked");
    std::filesystem::create_directory(locked);
    // Mode 0555 allows listing and entering the directory but not creating entries in it.
    chmod(locked.c_str(), 0555);
    if (geteuid() != 0)
        paths.push_back(locked + "/image.ppm");
    for (const std::string& path : paths)
        EXPECT_EQ(fatalMessage([&] { OutputFile output(path); }), "Can't open PPM-file for output") << path;
    // Also shows that no temporary file was left behind by the failed attempt.
    EXPECT_TRUE(entriesOf(locked).empty());
}

TEST(OutputFile, AFileThatCannotBeOpenedForWritingIsKept)
{
    // Permissions bind everyone but root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, "old image");
    // A rename needs write permission on the directory only and would replace even a read-only
    // file, so the output has to test the file itself.
    chmod(path.c_str(), 0444);
    EXPECT_EQ(fatalMessage([&] { OutputFile output(path); }), "Can't open PPM-file for output");
    EXPECT_EQ(readFile(path), "old image");
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"image.ppm"});
}

TEST(OutputFile, ASymbolicLinkIsWrittenThrough)
{
    TempDir dir;
    const std::string target = dir.file("target.ppm");
    const std::string link = dir.file("link.ppm");
    writeFile(target, "old image");
    // The link text is relative and counts from the link's directory, not from the working
    // directory; using it unresolved would write somewhere else.
    ASSERT_EQ(symlink("target.ppm", link.c_str()), 0);
    {
        OutputFile output(link);
        writeImage(output, "new image");
        output.commit();
    }
    // Renaming the temporary file onto the link's own name would have turned the link into a
    // regular file.
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(readFile(target), "new image");
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"link.ppm", "target.ppm"}));
}

TEST(OutputFile, ADeviceIsWrittenDirectly)
{
    {
        OutputFile output("/dev/null");
        writeImage(output, "new image");
        output.commit();
    }
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    // The bytes fit the stream's buffer: the failure shows when it is flushed.
    OutputFile full("/dev/full");
    writeImage(full, "new image");
    EXPECT_EQ(fatalMessage([&] { full.commit(); }), "Unable to write to file");
}

TEST(OutputFile, AFifoIsWrittenDirectly)
{
    TempDir dir;
    const std::string fifo = dir.file("image.ppm");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that does not wait for a writer lets the output open at once.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        OutputFile output(fifo);
        writeImage(output, "new image");
        output.commit();
    }
    // Zero filled, so the nine bytes read into it form a terminated string.
    char received[32] = {};
    // The pipe keeps the bytes after the writer has closed its end, so a single read gets them
    // all.
    EXPECT_EQ(read(reader, received, sizeof received), 9);
    close(reader);
    EXPECT_STREQ(received, "new image");
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(entriesOf(dir.path()), std::set<std::string>{"image.ppm"});
}

TEST(OutputFile, NeverTakesTheSlotOfAClosedStandardStream)
{
    TempDir dir;
    for (const std::string& path : {dir.file("image.ppm"), std::string("/dev/null")}) {
        // Both start at values that fail the checks, which wait until standard input is restored.
        int fd = -1;
        bool reopened = true;
        {
            // With descriptor 0 closed, a plain open would return 0, the lowest free number.
            RedirectedDescriptor closed(STDIN_FILENO);
            OutputFile output(path);
            fd = fileno(output.stream());
            reopened = isOpen(STDIN_FILENO);
        }
        EXPECT_GT(fd, STDERR_FILENO) << path;
        EXPECT_FALSE(reopened) << path;
    }
}
