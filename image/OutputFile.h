// The rendered image's output stream, whatever the format written to it: a
// temporary file beside the target, renamed over it once every byte is out.
#pragma once

#include <cstdio>
#include <string>

#include "geometry/Error.h"
#include "image/SceneSource.h"

// The fatal error of an output refused because it would replace the scene or
// a file that is not an image: its own kind, so that a program that words the
// open's other failures its own way can keep this one's reason.
class OutputRefused : public FatalError {
public:
    using FatalError::FatalError;
};

// So a failed run never leaves a half-written image and never destroys the
// file that was there; in a program that has called
// TemporaryFile_removeOnSignals, neither does a run ended by a signal. One
// output with a temporary file at a time.
class OutputFile {
public:
    // Opens an image output. First, a path that resolves to an existing
    // regular file, directly or through links, is refused with an
    // OutputRefused "Won't replace PATH: ..." when it is the scene's own file, or when it is
    // not empty and begins with neither a PPM magic number (P1 to P6) nor the
    // PNG signature; nothing is written then. Then as below.
    OutputFile(const std::string& path, SceneSource scene, const std::string& program);
    // Opens any output (fatal "Can't open PPM-file for output"): a temporary
    // file in the target's directory, named after the program that writes it
    // (TemporaryFile_create), or, when the path is a symbolic link or exists
    // and is not a regular file (a device, a FIFO), the path itself.
    OutputFile(const std::string& path, const std::string& program);
    // Closes the stream and, unless committed, removes the temporary file.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The stream to write the image to; valid until commit.
    std::FILE* stream() const { return file_; }
    // Flushes and closes the stream and renames the temporary file over the path;
    // fatal "Unable to write to file" if any of it fails. Call once.
    void commit();

private:
    void open(const std::string& program);

    std::string path_;
    bool temporary_ = false;  // false when the path itself is written
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};
