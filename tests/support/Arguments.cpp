/*
 * Builds an argv whose pointers lead into strings the object itself owns, taken only after the
 * insertion at the front, which moves the strings.
 */
#include "support/Arguments.h"

Arguments::Arguments(const std::string& program, std::vector<std::string> args) : args_(std::move(args))
{
    args_.insert(args_.begin(), program);
    for (std::string& arg : args_)
        argv_.push_back(arg.data());
    argv_.push_back(nullptr);
}
