#include "image/SceneSource.h"

#include <sys/stat.h>
#include <unistd.h>

SceneSource SceneSource_standardInput()
{
    return SceneSource_ofDescriptor(STDIN_FILENO, true);
}

SceneSource SceneSource_ofDescriptor(int fd, bool standardInput)
{
    struct stat status;
    // Only a regular file is guarded: a pipe, a terminal or a device is not replaced by a rename.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {false, 0, 0, standardInput};
    return {true, status.st_dev, status.st_ino, standardInput};
}
