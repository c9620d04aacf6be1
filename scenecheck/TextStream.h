// A scene text held in memory as the scanner's input: a stream that reads its
// bytes as a file's would be read.
#pragma once

#include <cstdio>
#include <string>

class TextStream {
public:
    // A stream over text from its start; text must outlive it. Fatal "Out of
    // memory" when the stream cannot be made.
    explicit TextStream(const std::string& text);
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    std::FILE* get() const { return stream_; }

private:
    char empty_[1] = {};  // what a stream over no text reads from
    std::FILE* stream_;
};
