// The output's temporary file, created, renamed and removed so that a signal
// ending the run removes it while it exists and never touches the finished image.
#pragma once

#include <string>

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ first
// remove the temporary file, if there is one, and then end the process as
// they would have; a signal ignored now stays ignored. For a program's main,
// before any temporary file is created.
void TemporaryFile_removeOnSignals();

// Creates a new empty file ".PROGRAM-XXXXXX" in directory (a prefix ending in
// '/', or empty for the working directory) with mkostemp and O_CLOEXEC, and
// makes it the temporary file from the same instant: named after the program
// that writes it, so that one a kill -9 leaves behind says whose it is.
// Returns its descriptor, or -1 with errno set. There is one temporary file
// at a time: while one exists this fails with EBUSY.
int TemporaryFile_create(const std::string& directory, const std::string& program);

// Renames the temporary file over path. Once that has succeeded there is no
// temporary file; when it fails the file stays the temporary one.
bool TemporaryFile_rename(const std::string& path);

// Removes the temporary file; then there is none.
void TemporaryFile_remove();
