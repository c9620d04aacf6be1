#include "image/TemporaryFile.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};

// The handler reads the path from static storage, so it never allocates. The
// flag says whether the path names the temporary file; a lock-free atomic is
// safe to read in a handler on any thread.
char temporaryPath[PATH_MAX];
std::atomic<bool> temporaryExists{false};
static_assert(std::atomic<bool>::is_always_lock_free);

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : endingSignals)
        sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void removeTemporaryAndEnd(int signal)
{
    if (temporaryExists.load())
        unlink(temporaryPath);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, nullptr);
    // The signal is held while its handler runs: it lands, with its default
    // action, the moment the handler returns.
    raise(signal);
}

// Holds back the ending signals on this thread while a file and the flag
// change together, so the handler sees the file exist exactly when the flag
// says it does. The run creates, renames and removes the file while its
// thread is the only one.
class EndingSignalsHeld {
public:
    EndingSignalsHeld()
    {
        const sigset_t set = endingSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

void TemporaryFile_removeOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndEnd;
    // No other ending signal interrupts the handler on its thread.
    action.sa_mask = endingSignalSet();
    for (const int signal : endingSignals) {
        struct sigaction previous;
        // nohup and background jobs ignore some of these on purpose.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

int TemporaryFile_create(const std::string& directory, const std::string& program)
{
    const EndingSignalsHeld held;
    if (temporaryExists.load()) {
        errno = EBUSY;
        return -1;
    }
    const std::string pattern = directory + "." + program + "-XXXXXX";
    if (pattern.size() >= sizeof temporaryPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(temporaryPath, pattern.c_str(), pattern.size() + 1);
    const int fd = mkostemp(temporaryPath, O_CLOEXEC);
    if (fd >= 0)
        temporaryExists.store(true);
    return fd;
}

bool TemporaryFile_rename(const std::string& path)
{
    const EndingSignalsHeld held;
    if (std::rename(temporaryPath, path.c_str()) != 0)
        return false;
    temporaryExists.store(false);
    return true;
}

void TemporaryFile_remove()
{
    const EndingSignalsHeld held;
    unlink(temporaryPath);
    temporaryExists.store(false);
}
