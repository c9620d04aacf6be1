/*
 * Points the scanner's global yyin at an in-memory text for one scope.
 */
#include "support/ScannerInput.h"

#include "scene/Baselex.h"

ScannerInput::ScannerInput(const std::string& text) : text_(text), stream_(text_)
{
    Baselex_reset();
    yyin = stream_.get();
}

ScannerInput::~ScannerInput()
{
    yyin = nullptr;
}
