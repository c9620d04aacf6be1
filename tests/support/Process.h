// Runs a built program as a child process and captures what it wrote, for the
// process-level tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1;     // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
};

struct ProcessOptions {
    std::string input;                    // bytes on standard input
    std::optional<std::string> stdinPath; // read standard input from this path instead
    bool closeStdin = false;              // start with descriptor 0 closed
    std::string workingDirectory;         // empty: the test's own
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// Convenience: standard input given as text.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// The names in directory, sorted.
std::vector<std::string> directoryEntries(const std::string& directory);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};
