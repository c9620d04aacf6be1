#include "scenecheck/TextStream.h"

#include "geometry/Error.h"

// The stream only reads, so it may have the string's own bytes.
TextStream::TextStream(const std::string& text)
    : stream_(fmemopen(text.empty() ? empty_ : const_cast<char*>(text.data()), text.size(), "r"))
{
    if (stream_ == nullptr)
        Error_raise("Out of memory");
}

TextStream::~TextStream()
{
    std::fclose(stream_);
}
