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

int Descriptor_moveAboveStandardStreams(int fd)
{
    if (fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return moved;
}
