/*
 * Swaps a descriptor's target for a scope: the constructor keeps a duplicate of the old target,
 * which the destructor puts back.
 */
#include "support/Redirect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/Process.h"

RedirectedDescriptor::RedirectedDescriptor(int fd, const std::string& path) : fd_(fd), saved_(dup(fd))
{
    // What the streams hold still belongs to the old target.
    std::fflush(nullptr);
    close(fd_);
    if (!path.empty()) {
        const int opened = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // open returns the lowest free descriptor, often the one just closed; it is then already
        // in place, and closing it would undo the redirection.
        if (opened != fd_) {
            dup2(opened, fd_);
            close(opened);
        }
    }
}

RedirectedDescriptor::~RedirectedDescriptor()
{
    // Flushed while fd_ still has the temporary target, so that buffered output does not land in
    // the restored one.
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
}

std::string capturedStderr(const std::function<void()>& action)
{
    TempDir dir;
    const std::string path = dir.file("stderr");
    {
        // The inner scope flushes the streams and restores standard error before the file is read.
        RedirectedDescriptor redirect(STDERR_FILENO, path);
        action();
    }
    return readFile(path);
}
