// What a test needs of the fatal errors the code raises: the error an action
// ends with, and the expectation that it ends with a given one.
#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>

#include "geometry/Error.h"

// The FatalError that action raises, or none when it returns.
std::optional<FatalError> fatalErrorOf(const std::function<void()>& action);

// Expects action to raise a FatalError with exactly this message and status;
// a failure is reported at the line of the call.
void expectFatal(const std::function<void()>& action, const std::string& message, int status = 1,
                 std::source_location where = std::source_location::current());
