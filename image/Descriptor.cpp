/*
 * Opens files on descriptors above the standard three. The stream form wraps the plain open, which
 * hands each new descriptor to the move.
 */
#include "image/Descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

int Descriptor_open(const char* path, int flags, mode_t mode)
{
    const int fd = open(path, flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    return Descriptor_moveAboveStandardStreams(fd);
}

std::FILE* Descriptor_openStream(const char* path, int flags, mode_t mode, const char* streamMode)
{
    const int fd = Descriptor_open(path, flags, mode);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, streamMode);
    if (stream == nullptr)
        close(fd);
    return stream;
}

int Descriptor_moveAboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    // The close may overwrite errno, and the caller needs the reason fcntl failed.
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return moved;
}
