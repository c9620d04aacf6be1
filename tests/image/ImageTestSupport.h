// Helpers for the image tests: whether a descriptor is open; fatal errors,
// redirections and files come from tests/support.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "support/Fatal.h"
#include "support/Process.h"
#include "support/Redirect.h"

// Whether fd is an open descriptor.
inline bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
