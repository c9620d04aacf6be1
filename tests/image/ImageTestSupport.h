// Helpers for the image tests: the message of a raised fatal error, and the
// standard error and standard input descriptors swapped for the length of a call.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "geometry/Error.h"
#include "support/Process.h"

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

// Runs action with descriptor fd closed (or pointing at path) and restores it after.
class RedirectedDescriptor {
public:
    RedirectedDescriptor(int fd, const std::string& path = "") : fd_(fd), saved_(dup(fd))
    {
        std::fflush(nullptr);
        close(fd_);
        if (!path.empty()) {
            const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
            if (opened != fd_) {
                dup2(opened, fd_);
                close(opened);
            }
        }
    }
    ~RedirectedDescriptor()
    {
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
    }
    RedirectedDescriptor(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

private:
    int fd_;
    int saved_;
};

// What action writes to standard error.
inline std::string capturedStderr(const std::function<void()>& action)
{
    TempDir dir;
    const std::string path = dir.file("stderr");
    {
        RedirectedDescriptor redirect(STDERR_FILENO, path);
        action();
    }
    return readFile(path);
}

// Whether fd is an open descriptor.
inline bool isOpen(int fd)
{
    return fcntl(fd, F_GETFD) >= 0;
}
