#include "scenecheck/SceneText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "geometry/Error.h"
#include "image/Descriptor.h"

namespace {

[[noreturn]] void raiseUnreadable(const std::string& name, int reason)
{
    throw FatalError("cannot read " + name + ": " + std::strerror(reason), 2);
}

// The rest of stream; false with errno set when reading fails.
bool readRest(std::FILE* stream, std::string& text)
{
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        text.append(buffer, count);
    return std::ferror(stream) == 0;
}

}  // namespace

SceneText::SceneText(const std::string& path)
    : name_(path == "-" ? "<stdin>" : path), fromStandardInput_(path == "-")
{
    // The scene is the program's own: not standard input as tracer reads it.
    if (fromStandardInput_) {
        if (!readRest(stdin, standardInput_))
            raiseUnreadable("standard input", errno);
        source_ = SceneSource_ofDescriptor(STDIN_FILENO, false);
        return;
    }
    stream_ = Descriptor_openStream(path.c_str(), O_RDONLY, 0, "r");
    if (stream_ == nullptr)
        raiseUnreadable(path, errno);
    // A directory opens, but reads fail: said now rather than by the scanner.
    struct stat status;
    if (fstat(fileno(stream_), &status) == 0 && S_ISDIR(status.st_mode))
        raiseUnreadable(path, EISDIR);
    source_ = SceneSource_ofDescriptor(fileno(stream_), false);
}

SceneText::~SceneText()
{
    if (stream_ != nullptr)
        std::fclose(stream_);
}

std::FILE* SceneText::stream()
{
    if (!fromStandardInput_) {
        std::rewind(stream_);
        return stream_;
    }
    standardInputStream_.emplace(standardInput_);
    return standardInputStream_->get();
}

std::string SceneText::text()
{
    if (fromStandardInput_)
        return standardInput_;
    std::string text;
    std::rewind(stream_);
    if (!readRest(stream_, text))
        raiseUnreadable(name_, errno);
    return text;
}
