// The scanner reading a text given in memory, as it would read standard input,
// for the tests of the scanner, the parser and whatever reads a scene.
#pragma once

#include <string>

#include "scenecheck/TextStream.h"

// yyin reads text from its start, with the scanner's buffer and line count
// reset first, for as long as the object lives; afterwards yyin is null again.
// The scanner's state is left as the text left it.
class ScannerInput {
public:
    explicit ScannerInput(const std::string& text);
    ~ScannerInput();
    ScannerInput(const ScannerInput&) = delete;
    ScannerInput& operator=(const ScannerInput&) = delete;

private:
    std::string text_;
    TextStream stream_;
};
