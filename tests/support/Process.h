// Runs a built program as a child process and captures what it wrote, for the
// process-level tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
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
    // The child starts with these signals ignored and every other one at its
    // default action and unblocked, whatever the test process has.
    std::vector<int> ignoredSignals;
    std::vector<std::pair<int, rlim_t>> softLimits;  // (resource, soft limit) for the child
};

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// The same with standard error on a pseudo-terminal in raw mode (bytes pass
// unchanged), which the test reads until the child closes it; err holds what
// came through it.
ProcessResult runWithErrorOnTerminal(const std::string& program, const std::vector<std::string>& args,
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

// A child that runs while the test acts on it. Its standard input is a pipe
// the test writes to and closes, its standard error a pipe the test reads (so
// a test can wait for a line, and a file size limit does not touch it), its
// standard output a file. The input fields of ProcessOptions do not apply.
// A child still running when the object goes is killed.
class RunningProcess {
public:
    RunningProcess(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    // Writes all of bytes to standard input; false when the child no longer reads it.
    bool writeInput(const std::string& bytes);
    void closeInput();
    // Reads standard error until what was read holds text; false when it ends
    // or timeout passes first.
    bool waitForError(const std::string& text, std::chrono::seconds timeout);
    // Closes the test's end of standard error: the child's next write to it fails.
    void closeError();
    void sendSignal(int number);
    // Whether the child has ended (it is then reaped).
    bool hasEnded();
    // Closes standard input, reads standard error to its end and reaps the
    // child; one still running after timeout is killed (status 128 + 9).
    ProcessResult wait(std::chrono::seconds timeout);

private:
    // Reads what standard error holds by deadline; false at its end or at the deadline.
    bool readError(std::chrono::steady_clock::time_point deadline);
    // Kills a child still running and reaps it (status 128 + 9).
    void killIfRunning();

    TempDir scratch_;
    pid_t pid_ = -1;
    int input_ = -1;  // the write end of the child's standard input
    int error_ = -1;  // the read end of the child's standard error
    std::optional<int> wstatus_;
    std::string err_;
};
