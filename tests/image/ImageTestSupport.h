// Helpers for the image tests: the message of a raised fatal error, and
// whether a descriptor is open; redirections come from support/Redirect.h.
#pragma once

#include <fcntl.h>

#include <functional>
#include <string>

#include "geometry/Error.h"
#include "support/Redirect.h"

// The message of the FatalError that action raises, or "(no fatal error)".
inline std::string fatalMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "(no fatal error)";
}

// Whether fd is an open descriptor.
inline bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
