/*
 * Starts programs with posix_spawn and collects their exit status and output, along with the file
 * and directory helpers this needs. The three ways of running a child differ in where its streams
 * go, but all prepare file actions, hand them to spawn, close their copies of the child's ends and
 * turn the wait status into one number. The one-shot functions block until the child ends.
 * RunningProcess instead keeps the pipe ends, the error text read so far and the reaped status as
 * state between calls, with -1 marking a closed descriptor.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; spawn passes it on, so the child sees the test's
// environment.
extern char** environ;

namespace {

// What posix_spawn cannot set in the child itself, it passes on from the
// parent: the test process takes on the ignored signals and the limits for
// the instant of the spawn and then goes back to its own.
class InheritedSettings {
public:
    explicit InheritedSettings(const ProcessOptions& options)
    {
        for (const int signal : options.ignoredSignals) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction saved;
            sigaction(signal, &ignore, &saved);
            signals_.emplace_back(signal, saved);
        }
        for (const auto& [resource, soft] : options.softLimits) {
            struct rlimit saved;
            getrlimit(resource, &saved);
            // The hard limit stays as it was, because an unprivileged process that lowers it
            // cannot raise it again, and the destructor could not restore the old limits.
            const struct rlimit limited = {soft, saved.rlim_max};
            setrlimit(resource, &limited);
            limits_.emplace_back(resource, saved);
        }
    }
    ~InheritedSettings()
    {
        for (const auto& [signal, saved] : signals_)
            sigaction(signal, &saved, nullptr);
        for (const auto& [resource, saved] : limits_)
            setrlimit(resource, &saved);
    }
    InheritedSettings(const InheritedSettings&) = delete;
    InheritedSettings& operator=(const InheritedSettings&) = delete;

private:
    std::vector<std::pair<int, struct sigaction>> signals_;
    std::vector<std::pair<int, struct rlimit>> limits_;
};

// Starts program with the file actions, which it adds the working directory
// to and destroys; the child's signals and limits as options say.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            posix_spawn_file_actions_t& actions, const ProcessOptions& options)
{
    // The pointers borrow from program and args, which outlive the spawn; posix_spawn wants char*
    // but does not write to the strings.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // A test runner started under nohup, or in the background, must not hand
    // its ignored signals on to the programs under test.
    sigset_t defaults;
    sigfillset(&defaults);
    // The disposition of SIGKILL and SIGSTOP cannot be changed, so they do not belong in the set.
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    // An ignored signal stays ignored across exec, unless this set puts it back to its default.
    for (const int signal : options.ignoredSignals)
        sigdelset(&defaults, signal);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // File actions run in the order they were added, so this change of directory comes after the
    // redirections, and a relative stdinPath still resolves against the test's own directory.
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    pid_t pid = 0;
    int spawned = 0;
    {
        // The inner scope puts the test's own signals and limits back as soon as the spawn
        // returns, before any error is raised.
        const InheritedSettings inherited(options);
        spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. The check comes after both
    // destroy calls so that a failed start releases them too.
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

int statusOf(int wstatus)
{
    // An exit with 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137. The waits here do not
    // ask for stopped children, so no third case arises.
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> directoryEntries(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // The iterator's order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir()
{
    // mkdtemp writes the unique name over the X characters, so it needs a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tracer-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload taking an error code reports failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options)
{
    // Standard input and the two output streams go through files: no pipes to
    // pump, and any amount of output is captured whole.
    TempDir scratch;
    const std::string inPath = options.stdinPath.value_or(scratch.file("stdin"));
    if (!options.stdinPath)
        writeFile(inPath, options.input);
    const std::string outPath = scratch.file("stdout");
    const std::string errPath = scratch.file("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With descriptor 0 closed, the first file the program opens gets number 0, a case that
    // differs from empty input.
    if (options.closeStdin)
        posix_spawn_file_actions_addclose(&actions, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = spawn(program, args, actions, options);

    int wstatus = 0;
    // A signal may interrupt the wait, so it is repeated. The output files are read after it, once
    // the child has written everything.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    ProcessResult result;
    result.status = statusOf(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

ProcessResult runWithErrorOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                     const ProcessOptions& options)
{
    TempDir scratch;
    const std::string inPath = scratch.file("stdin");
    writeFile(inPath, options.input);
    const std::string outPath = scratch.file("stdout");
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios raw;
    if (terminal < 0 || tcgetattr(terminal, &raw) != 0)
        throw std::runtime_error("cannot open the pseudo-terminal");
    // Without raw mode the terminal would change the bytes, for example by turning each newline
    // into a carriage return and a newline.
    cfmakeraw(&raw);
    tcsetattr(terminal, TCSANOW, &raw);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, terminal, 2);
    const pid_t pid = spawn(program, args, actions, options);
    // The child's end stays with the child alone: reading ends (EIO) once it has gone.
    close(terminal);
    ProcessResult result;
    char buffer[4096];
    // Reading comes before waitpid: a child that fills the terminal's buffer blocks until someone
    // reads, and would not end.
    for (ssize_t count; (count = read(master, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        result.err.append(buffer, static_cast<size_t>(count));
    }
    close(master);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    result.status = statusOf(wstatus);
    result.out = readFile(outPath);
    return result;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input)
{
    ProcessOptions options;
    options.input = input;
    return runProcess(program, args, options);
}

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& args,
                               const ProcessOptions& options)
{
    int input[2];
    int error[2];
    // Close-on-exec keeps the test's ends out of the child. If the child held the write end of its
    // own input, it would not see that input end. The dup2 actions below make copies without the
    // flag.
    if (pipe2(input, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe2(error, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        throw std::runtime_error("pipe failed");
    }
    input_ = input[1];
    error_ = error[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, scratch_.file("stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, error[1], 2);
    try {
        pid_ = spawn(program, args, actions, options);
    } catch (...) {
        close(input[0]);
        close(error[1]);
        closeInput();
        closeError();
        throw;
    }
    // The child's ends stay with the child alone, so its standard error ends
    // when it does.
    close(input[0]);
    close(error[1]);
}

RunningProcess::~RunningProcess()
{
    killIfRunning();
    closeInput();
    closeError();
}

bool RunningProcess::writeInput(const std::string& bytes)
{
    // A child that no longer reads must fail the test, not end it by SIGPIPE:
    // the signal is held while writing and a pending one taken back.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    sigset_t saved;
    // The kernel sends SIGPIPE to the thread that wrote, so blocking it in this thread is enough.
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &saved);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(input_, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno != EINTR)
            break;
        if (count > 0)
            written += static_cast<size_t>(count);
    }
    if (written < bytes.size() && errno == EPIPE) {
        // A zero timeout takes back a pending signal without waiting for one. This must happen
        // before the old mask returns, or the signal would be delivered then.
        const timespec now = {};
        sigtimedwait(&brokenPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return written == bytes.size();
}

void RunningProcess::closeInput()
{
    if (input_ >= 0)
        close(input_);
    input_ = -1;
}

// True means that the caller may try again, also after an interrupted call that read nothing.
bool RunningProcess::readError(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready = {error_, POLLIN, 0};
    // poll takes a negative timeout as no limit, so a deadline already past is raised to 0, which
    // returns at once.
    const int polled = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (polled < 0)
        return errno == EINTR;
    if (polled == 0)
        return false;
    char buffer[4096];
    const ssize_t count = read(error_, buffer, sizeof buffer);
    if (count < 0)
        return errno == EINTR;
    if (count == 0) {
        closeError();
        return false;
    }
    err_.append(buffer, static_cast<size_t>(count));
    return true;
}

bool RunningProcess::waitForError(const std::string& text, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search covers everything read so far, so text split over two reads is found, and text
    // that arrived before this call succeeds at once.
    while (err_.find(text) == std::string::npos) {
        if (error_ < 0 || !readError(deadline))
            return false;
    }
    return true;
}

void RunningProcess::closeError()
{
    if (error_ >= 0)
        close(error_);
    error_ = -1;
}

void RunningProcess::sendSignal(int number)
{
    // A reaped child's process id may already belong to another process.
    if (!hasEnded())
        kill(pid_, number);
}

bool RunningProcess::hasEnded()
{
    int wstatus = 0;
    // waitpid reports an ended child once, so the status is kept and later calls do not ask again.
    if (!wstatus_ && waitpid(pid_, &wstatus, WNOHANG) == pid_)
        wstatus_ = wstatus;
    return wstatus_.has_value();
}

void RunningProcess::killIfRunning()
{
    if (hasEnded())
        return;
    kill(pid_, SIGKILL);
    int wstatus = 0;
    while (waitpid(pid_, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // If the child ended by itself just before the kill, this is its own status, not 137.
    wstatus_ = wstatus;
}

ProcessResult RunningProcess::wait(std::chrono::seconds timeout)
{
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Draining standard error first keeps the child from blocking on a full pipe. Both loops share
    // one deadline.
    while (error_ >= 0 && readError(deadline)) {
    }
    // waitpid has no timeout, so the child is polled every 10 ms.
    while (!hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    killIfRunning();
    closeError();
    ProcessResult result;
    // The status is set by now, either by hasEnded or by killIfRunning.
    result.status = statusOf(*wstatus_);
    result.out = readFile(scratch_.file("stdout"));
    result.err = err_;
    return result;
}
