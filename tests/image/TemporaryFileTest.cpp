/*
 * Checks that one temporary file at a time exists until it is renamed or removed. The functions
 * return a descriptor or a flag, not the file's name, so the tests learn it from the directory's
 * entries. The slot outlives a test, so each ends by removing its file; otherwise the next create
 * would fail with EBUSY.
 */
#include "image/TemporaryFile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>
#include <string>

#include "support/Process.h"

namespace {

// The one entry of directory, or "" when it holds none or several.
std::string onlyEntry(const std::string& directory)
{
    const std::vector<std::string> entries = directoryEntries(directory);
    return entries.size() == 1 ? *entries.begin() : "";
}

}  // namespace

TEST(TemporaryFile, ThereIsOneAtATime)
{
    TempDir dir;
    const int fd = TemporaryFile_create(dir.path() + "/", "tracer");
    ASSERT_GE(fd, 0);
    // Closing the descriptor does not free the slot: the second create below is still refused.
    close(fd);
    const std::string name = onlyEntry(dir.path());
    EXPECT_TRUE(name.starts_with(".tracer-")) << name;
    // The prefix ".tracer-" takes 8 characters, which leaves 6 that vary.
    EXPECT_EQ(name.size(), 14u);

    // Cleared so that an EBUSY from an earlier call cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(TemporaryFile_create(dir.path() + "/", "tracer"), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(onlyEntry(dir.path()), name);

    TemporaryFile_remove();
    EXPECT_TRUE(directoryEntries(dir.path()).empty());
    const int again = TemporaryFile_create(dir.path() + "/", "tracer");
    EXPECT_GE(again, 0);
    close(again);
    TemporaryFile_remove();
}

TEST(TemporaryFile, ARenameThatFailsKeepsItTheTemporaryFile)
{
    TempDir dir;
    const int fd = TemporaryFile_create(dir.path() + "/", "tracer");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "image", 5), 5);
    close(fd);
    const std::string name = onlyEntry(dir.path());

    // The directory "missing" does not exist, so the rename has nowhere to go.
    EXPECT_FALSE(TemporaryFile_rename(dir.file("missing/out.ppm")));
    EXPECT_EQ(onlyEntry(dir.path()), name);
    EXPECT_EQ(TemporaryFile_create(dir.path() + "/", "tracer"), -1);

    EXPECT_TRUE(TemporaryFile_rename(dir.file("out.ppm")));
    EXPECT_EQ(onlyEntry(dir.path()), "out.ppm");
    EXPECT_EQ(readFile(dir.file("out.ppm")), "image");
    // The slot is free again, and removing the next temporary leaves the image alone.
    const int next = TemporaryFile_create(dir.path() + "/", "tracer");
    EXPECT_GE(next, 0);
    close(next);
    TemporaryFile_remove();
    EXPECT_EQ(onlyEntry(dir.path()), "out.ppm");
}
