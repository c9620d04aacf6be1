/*
 * Turns a raised FatalError into a value that can be compared, and reports a mismatch in message
 * or status as a test failure that does not stop the test.
 */
#include "support/Fatal.h"

#include <gtest/gtest.h>

std::optional<FatalError> fatalErrorOf(const std::function<void()>& action)
{
    // Any other type of exception passes through to the caller, so it is not mistaken for a return
    // without error.
    try {
        action();
    } catch (const FatalError& error) {
        return error;
    }
    return std::nullopt;
}

void expectFatal(const std::function<void()>& action, const std::string& message, int status,
                 std::source_location where)
{
    const std::optional<FatalError> error = fatalErrorOf(action);
    if (!error) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "no fatal error; expected \"" << message << "\" with status " << status;
    } else if (error->what() != message || error->status() != status) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "fatal error \"" << error->what() << "\" with status " << error->status() << "; expected \""
            << message << "\" with status " << status;
    }
}
