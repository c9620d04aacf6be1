// Descriptors of the test process redirected for the length of a scope, and
// what a call writes to standard error.
#pragma once

#include <functional>
#include <string>

// Descriptor fd closed, or pointing at path, for as long as the object lives.
class RedirectedDescriptor {
public:
    explicit RedirectedDescriptor(int fd, const std::string& path = "");
    ~RedirectedDescriptor();
    RedirectedDescriptor(const RedirectedDescriptor&) = delete;
    RedirectedDescriptor& operator=(const RedirectedDescriptor&) = delete;

private:
    int fd_;
    int saved_;
};

// What action writes to standard error. An exception leaves through it with
// standard error restored; what was written until then is dropped.
std::string capturedStderr(const std::function<void()>& action);
