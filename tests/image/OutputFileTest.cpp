/*
 * Runs OutputFile against real files, links, devices and pipes, then checks what the path holds,
 * its mode and which names the directory lists. An output is built from a path and a program name,
 * written through stream() and put in place by commit(); one destroyed before commit() leaves the
 * directory as it was. Inner blocks end an output's life before the checks that follow them. A
 * constructor that also takes a SceneSource first decides whether the existing file may be
 * replaced, and its refusals are tested in the second half.
 */
#include "image/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/ImageTestSupport.h"

namespace {

// Asks lstat, so a symbolic link answers for itself and not for its target; the tests that expect
// a link to survive depend on this. The result holds the file type as well as the permissions, so
// callers mask it with 07777 or use the S_IS macros.
mode_t modeOf(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// The output knows no format: any bytes stand for the image.
void writeImage(const OutputFile& output, const std::string& bytes)
{
    // With an item size of 1, fwrite returns a count of bytes. This shows only that the stream
    // took them: a short text may stay in its buffer until commit().
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), output.stream()), bytes.size());
}

// What an existing image at the path holds: its first bytes are a PPM's.
const std::string oldImage = "P6\n1 1\n255\nold";

// Sets the umask for the length of a test.
class Umask {
public:
    // umask() sets the new mask and returns the one before it, which the destructor puts back. The
    // mask belongs to the whole process, so a test has to keep this object in a named variable for
    // as long as it creates files.
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST(OutputFile, WritesATemporaryFileAndRenamesItOnCommit)
{
    TempDir dir;
    // A new file's usual 0666 less 027 gives the 0640 expected at the end; a private temporary
    // file's 0600 would not pass.
    const Umask mask(027);
    const std::string path = dir.file("image.ppm");
    {
        OutputFile output(path, "glimmerbox");
        writeImage(output, "new image");
        EXPECT_FALSE(std::filesystem::exists(path));
        const std::vector<std::string> entries = directoryEntries(dir.path());
        // Stops the test here if the count is wrong, since the next lines read entries[0].
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with(".glimmerbox-")) << entries[0];
        // The nine bytes still sit in the stream's buffer, so commit() has to flush them before
        // the rename or the final file would lack them.
        EXPECT_EQ(readFile(dir.file(entries[0])), "");
        output.commit();
    }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
    EXPECT_EQ(readFile(path), "new image");
    EXPECT_EQ(modeOf(path) & 07777, 0640u);
}

TEST(OutputFile, AnUncommittedOutputLeavesTheOldFileAlone)
{
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, oldImage);
    // The error is raised while the output is alive and holds unflushed bytes, before any commit.
    // The listing below shows that its temporary file is gone too.
    expectFatal(
        [&] {
            OutputFile output(path, "tracer");
            writeImage(output, "new image");
            Error_raise("Bitmap coordinates out of range");
        },
        "Bitmap coordinates out of range");
    EXPECT_EQ(readFile(path), oldImage);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});

    { OutputFile unused(dir.file("new.ppm"), "tracer"); }
    // Without a commit new.ppm never appears, even though no file stood there before.
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
}

TEST(OutputFile, AReplacedFileKeepsItsMode)
{
    TempDir dir;
    const Umask mask(022);
    const std::string path = dir.file("image.ppm");
    writeFile(path, oldImage);
    // Mode 0604 differs from the 0644 that the umask would give a new file, so the last check
    // passes only if the mode comes from the old file.
    chmod(path.c_str(), 0604);
    {
        OutputFile output(path, "tracer");
        writeImage(output, "new image");
        output.commit();
    }
    EXPECT_EQ(readFile(path), "new image");
    EXPECT_EQ(modeOf(path) & 07777, 0604u);
}

TEST(OutputFile, AnUnwritableDirectoryFailsAtOpen)
{
    TempDir dir;
    // These paths fail for root as well: a missing parent, a place in /proc where no file can be
    // created, and a directory given as the file, with and without a final slash.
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
        expectFatal([&] { OutputFile output(path, "tracer"); }, "Can't open PPM-file for output");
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
    writeFile(path, oldImage);
    // The directory stays writable, so a rename could still replace this file. The refusal must
    // therefore come from the file's own permissions.
    chmod(path.c_str(), 0444);
    expectFatal([&] { OutputFile output(path, "tracer"); }, "Can't open PPM-file for output");
    EXPECT_EQ(readFile(path), oldImage);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
}

TEST(OutputFile, ASymbolicLinkIsWrittenThrough)
{
    TempDir dir;
    const std::string target = dir.file("target.ppm");
    const std::string link = dir.file("link.ppm");
    writeFile(target, oldImage);
    // The link's text is relative and counts from the link's directory, not from the working
    // directory of the test.
    ASSERT_EQ(symlink("target.ppm", link.c_str()), 0);
    {
        OutputFile output(link, "tracer");
        writeImage(output, "new image");
        output.commit();
    }
    // Renaming onto the link's own path would leave a regular file here and the old bytes in the
    // target.
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    EXPECT_EQ(readFile(target), "new image");
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link.ppm", "target.ppm"}));
}

TEST(OutputFile, ADeviceIsWrittenDirectly)
{
    {
        OutputFile output("/dev/null", "tracer");
        writeImage(output, "new image");
        output.commit();
    }
    // A rename would have put a regular file in the device's place.
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/null")));

    // The bytes fit the stream's buffer: the failure shows when it is flushed.
    OutputFile full("/dev/full", "tracer");
    writeImage(full, "new image");
    expectFatal([&] { full.commit(); }, "Unable to write to file");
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
        OutputFile output(fifo, "tracer");
        writeImage(output, "new image");
        output.commit();
    }
    // The zeros end the received bytes as a C string for the comparison below.
    char received[32] = {};
    // The pipe keeps the 9 bytes of "new image" after the writer has closed, as long as the reader
    // stays open.
    EXPECT_EQ(read(reader, received, sizeof received), 9);
    close(reader);
    EXPECT_STREQ(received, "new image");
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"image.ppm"});
}

// A new descriptor takes the lowest free number, so with standard input closed a plain open would
// return 0. The two paths cover the temporary file and the direct write.
TEST(OutputFile, NeverTakesTheSlotOfAClosedStandardStream)
{
    TempDir dir;
    for (const std::string& path : {dir.file("image.ppm"), std::string("/dev/null")}) {
        // Both starting values fail the checks below, so the block has to set them.
        int fd = -1;
        bool reopened = true;
        {
            RedirectedDescriptor closed(STDIN_FILENO);
            OutputFile output(path, "tracer");
            fd = fileno(output.stream());
            // Asked while both objects live, because the end of the block undoes the redirection.
            reopened = isOpen(STDIN_FILENO);
        }
        EXPECT_GT(fd, STDERR_FILENO) << path;
        EXPECT_FALSE(reopened) << path;
    }
}

namespace {

// A scene read from no file: only what the path holds decides.
const SceneSource noScene{};

struct ExistingFile {
    const char* name;
    std::string bytes;
    bool replaced;
};

// GoogleTest finds this through the argument's namespace and shows the name in place of the raw
// bytes when a case fails.
void PrintTo(const ExistingFile& file, std::ostream* os) { *os << file.name; }

class ExistingFiles : public testing::TestWithParam<ExistingFile> {};

}  // namespace

// Only an empty file or one that begins as an image may be replaced; anything
// else stays as it was, and nothing is written beside it.
TEST_P(ExistingFiles, AreReplacedOnlyWhenEmptyOrAnImage)
{
    const ExistingFile& file = GetParam();
    TempDir dir;
    const std::string path = dir.file("out.ppm");
    writeFile(path, file.bytes);
    const auto open = [&] {
        OutputFile output(path, noScene, "tracer");
        writeImage(output, "new image");
        output.commit();
    };
    if (file.replaced) {
        open();
        EXPECT_EQ(readFile(path), "new image");
    } else {
        // The refused open runs twice, for the message and then for the exception's type; the
        // first run must leave the file as it was for the second to meet the same case.
        expectFatal(open, "Won't replace " + path + ": it is not a PPM or PNG image");
        EXPECT_THROW(open(), OutputRefused) << "a refusal is told apart from a failure to open";
        EXPECT_EQ(readFile(path), file.bytes);
    }
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"out.ppm"});
}

// Two bytes are enough for a pixmap, as "P3" shows, while "P" alone is not. The PNG text contains
// zero bytes, so its length is given: 8 of signature, 4 of chunk length and 4 of type make 16. The
// cut signature has 7 of its 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    OutputFile, ExistingFiles,
    testing::Values(ExistingFile{"Empty", "", true}, ExistingFile{"PlainBitmap", "P1\n1 1\n0\n", true},
                    ExistingFile{"PlainPixmap", "P3", true}, ExistingFile{"RawPixmap", "P6\n1 1\n255\nabc", true},
                    ExistingFile{"RawGreyMap", "P5", true},
                    ExistingFile{"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true},
                    ExistingFile{"Scene", "camera { location <0, 0, -5> sky <0, 1, 0> look_at <0, 0, 0> }\n", false},
                    ExistingFile{"PAMMagic", "P7\nWIDTH 1\n", false}, ExistingFile{"LowerCaseMagic", "p6\n", false},
                    ExistingFile{"MagicLetterAlone", "P", false}, ExistingFile{"DigitZero", "P0", false},
                    ExistingFile{"PNGSignatureCutShort", "\x89PNG\r\n\x1a", false},
                    ExistingFile{"Text", "notes\n", false}));

TEST(OutputFile, ARefusalLooksThroughSymbolicLinks)
{
    TempDir dir;
    const std::string scene = "light_source { <0, 5, -5> }\n";
    writeFile(dir.file("my.scene"), scene);
    ASSERT_EQ(symlink("my.scene", dir.file("link.ppm").c_str()), 0);
    ASSERT_EQ(symlink("link.ppm", dir.file("link2.ppm").c_str()), 0);
    for (const char* name : {"link.ppm", "link2.ppm"}) {
        const std::string path = dir.file(name);
        expectFatal([&] { OutputFile output(path, noScene, "tracer"); },
                    "Won't replace " + path + ": it is not a PPM or PNG image");
        // The message names the path as given, and the link itself is still there.
        EXPECT_TRUE(S_ISLNK(modeOf(path)));
    }
    EXPECT_EQ(readFile(dir.file("my.scene")), scene);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"link.ppm", "link2.ppm", "my.scene"}));
}

// The scene's own file is refused even when it begins as an image, by any
// path that leads to it; standard input's refusal tells how tracer is called.
TEST(OutputFile, TheScenesOwnFileIsNeverReplaced)
{
    TempDir dir;
    const std::string path = dir.file("image.ppm");
    writeFile(path, oldImage);
    ASSERT_EQ(symlink("image.ppm", dir.file("link.ppm").c_str()), 0);
    // A hard link has a path of its own and nothing to resolve, so only the identity of the open
    // file can show that it is the scene.
    ASSERT_EQ(link(path.c_str(), dir.file("hard.ppm").c_str()), 0);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    for (const bool standardInput : {false, true}) {
        const SceneSource scene = SceneSource_ofDescriptor(fd, standardInput);
        for (const char* name : {"image.ppm", "link.ppm", "hard.ppm"}) {
            const std::string target = dir.file(name);
            expectFatal([&] { OutputFile output(target, scene, "tracer"); },
                        "Won't replace " + target + ": it is the file the scene is read from");
        }
        // Any other path opens as before.
        OutputFile other(dir.file("other.ppm"), scene, "tracer");
    }
    close(fd);
    EXPECT_EQ(readFile(path), oldImage);

    // A scene piped in: the output's own bytes decide.
    writeFile(dir.file("my.scene"), "sphere { <0, 0, 0>, 1 }\n");
    // The refused path appears twice in this message: as the file that is kept and, after the <,
    // as the input of the sample call.
    const SceneSource pipedIn{false, 0, 0, true};
    expectFatal([&] { OutputFile output(dir.file("my.scene"), pipedIn, "tracer"); },
                "Won't replace " + dir.file("my.scene") +
                    ": it is not a PPM or PNG image (the scene is read from standard input: tracer out.ppm < " +
                    dir.file("my.scene") + ")");
}

// An output that is no image (mesh2scene's scene text) replaces any file.
TEST(OutputFile, AnyOutputReplacesAFileThatIsNoImage)
{
    TempDir dir;
    const std::string path = dir.file("model.scene");
    writeFile(path, "triangle { <0, 0, 0>, <1, 0, 0>, <0, 1, 0> }\n");
    {
        // No SceneSource is passed, so the old bytes are not examined; with one, this same text
        // would be refused.
        OutputFile output(path, "tracer");
        writeImage(output, "sphere { <0, 0, 0>, 1 }\n");
        output.commit();
    }
    EXPECT_EQ(readFile(path), "sphere { <0, 0, 0>, 1 }\n");
}
