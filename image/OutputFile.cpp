#include "image/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "geometry/Error.h"
#include "image/Descriptor.h"
#include "image/TemporaryFile.h"

namespace {

[[noreturn]] void raiseOpenError()
{
    Error_raise("Can't open PPM-file for output");
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    throw OutputRefused("Won't replace " + path + ": " + reason);
}

// Whether the first bytes of a file are those of an image the tracer writes
// or reads: a PPM magic number, P1 to P6, or the PNG signature.
bool beginsAsAnImage(const unsigned char* bytes, size_t count)
{
    static const unsigned char pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (count >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
        return true;
    return count >= sizeof pngSignature && std::memcmp(bytes, pngSignature, sizeof pngSignature) == 0;
}

// A swapped or forgotten operand must not destroy a scene: the regular file
// the path resolves to is refused when it is the scene's own file or holds
// something other than an image. An empty file, an image, a path that names
// nothing yet and every other kind of file pass. A file that cannot be read
// cannot be told apart and passes too.
void checkReplaceable(const std::string& path, SceneSource scene)
{
    struct stat target;
    if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode))
        return;
    if (scene.isFile && target.st_dev == scene.device && target.st_ino == scene.inode)
        refuse(path, "it is the file the scene is read from");
    const int fd = Descriptor_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    unsigned char first[8];
    const ssize_t count = pread(fd, first, sizeof first, 0);
    close(fd);
    if (count <= 0 || beginsAsAnImage(first, static_cast<size_t>(count)))
        return;
    if (scene.standardInput)
        refuse(path, "it is not a PPM or PNG image (the scene is read from standard input: tracer out.ppm < " +
                         path + ")");
    refuse(path, "it is not a PPM or PNG image");
}

// The directory part of path, with its trailing slash ("" for the working directory).
std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The mode a file created with 0666 would get.
mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, SceneSource scene, const std::string& program) : path_(path)
{
    checkReplaceable(path, scene);
    open(program);
}

OutputFile::OutputFile(const std::string& path, const std::string& program) : path_(path)
{
    open(program);
}

void OutputFile::open(const std::string& program)
{
    const std::string& path = path_;
    struct stat existing;
    const bool exists = lstat(path.c_str(), &existing) == 0;
    // Renaming over a link or a device would replace it rather than write through
    // it; an empty path names no file at all, and opening it reports that.
    if (path.empty() || (exists && !S_ISREG(existing.st_mode))) {
        file_ = Descriptor_openStream(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666, "w");
        if (file_ == nullptr)
            raiseOpenError();
        return;
    }
    // The rename would replace a file that could not be opened for writing.
    if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        raiseOpenError();

    const int created = TemporaryFile_create(directoryOf(path), program);
    if (created < 0)
        raiseOpenError();
    const mode_t mode = exists ? (existing.st_mode & 07777) : newFileMode();
    const int fd = Descriptor_moveAboveStandardStreams(created);
    FILE* file = nullptr;
    if (fd < 0 || fchmod(fd, mode) != 0 || (file = fdopen(fd, "w")) == nullptr) {
        if (fd >= 0)
            close(fd);
        TemporaryFile_remove();
        raiseOpenError();
    }
    temporary_ = true;
    file_ = file;
}

OutputFile::~OutputFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
    if (temporary_ && !committed_)
        TemporaryFile_remove();
}

void OutputFile::commit()
{
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    FILE* file = file_;
    file_ = nullptr;
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed)
        Error_raise("Unable to write to file");
    if (temporary_ && !TemporaryFile_rename(path_))
        Error_raise("Unable to write to file");
    committed_ = true;
}
