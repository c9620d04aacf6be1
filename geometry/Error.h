// Fatal errors: library code raises a FatalError; each program's main alone
// prints it, through Error_printErrorAndExit, and ends the process.
#pragma once

#include <stdexcept>
#include <string>

class FatalError : public std::runtime_error {
public:
    // Status 1 for the fatal errors of the program, 2 for the scanner's own failures.
    explicit FatalError(const std::string& message, int status = 1)
        : std::runtime_error(message), status_(status)
    {
    }

    int status() const { return status_; }

private:
    int status_;
};

// Raises the FatalError that ends the run with message.
[[noreturn]] void Error_raise(const std::string& message);

// Writes "<message> Aborting...\n" (standard error in tracer, standard output in
// vecdemo) and exits with status 1.
[[noreturn]] void Error_printErrorAndExit(const char* message);
