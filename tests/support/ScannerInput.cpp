/*
 * Feeds the scanner from a memory stream over the object's own copy of the text.
 */
#include "support/ScannerInput.h"

#include <stdexcept>

#include "scene/Baselex.h"

ScannerInput::ScannerInput(const std::string& text) : text_(text), stream_(nullptr)
{
    Baselex_reset();
    // The stream reads text_ in place; the destructor closes it before the member goes.
    stream_ = fmemopen(text_.data(), text_.size(), "r");
    if (stream_ == nullptr)
        throw std::runtime_error("fmemopen failed");
    yyin = stream_;
}

ScannerInput::~ScannerInput()
{
    std::fclose(stream_);
    yyin = nullptr;
}
