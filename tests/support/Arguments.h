// A command line made from strings, in the form getopt takes: argv[0] first,
// then the arguments, mutable (getopt may permute them) and null-terminated.
#pragma once

#include <string>
#include <vector>

class Arguments {
public:
    Arguments(const std::string& program, std::vector<std::string> args);
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};
