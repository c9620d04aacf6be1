// Descriptors of the test process redirected for the length of a scope, and
// what a call writes to standard error.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "support/Process.h"

// Descriptor fd closed, or pointing at path, for as long as the object lives.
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
