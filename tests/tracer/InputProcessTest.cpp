// tracer as a process reading its scene in every way standard input can bring
// it: a file read from an offset, a pipe written slowly, a FIFO, a pipe held
// open after a syntax error, a terminal. Each run must show exactly what the
// one-thread run shows on the same text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"

extern char** environ;

namespace {

const std::vector<std::string> tracerArguments = {"-x", "8", "-y", "6", "out.ppm"};

// A scene large enough to be read in chunks on several threads, with an image
// map whose lines come in the middle of the parse.
std::string bigScene(const TempDir& directory, const std::string& ending)
{
    writeFile(directory.file("map.ppm"), "P3\n2 1\n255\n255 0 0 0 0 255\n");
    std::string text = "camera { location <0, 20, -60> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                       "light_source { <-30, 50, -40> }\n";
    for (int i = 0; i < 12000; ++i) {
        const std::string x = std::to_string(i % 100 - 50) + "." + std::to_string(i % 7);
        const std::string z = std::to_string(i / 100 - 60) + ".25";
        text += "triangle { <" + x + ", 0.125, " + z + ">, <" + x + ", 1.5, " + z + ">, <" + x +
                "5, 0, " + z + "> }\n";
        if (i == 6000)
            text += "sphere { <0, 5, 0>, 3 pigment { image_map { ppm \"map.ppm\" } } }\n";
    }
    return text + ending;
}

struct TracerOutcome {
    int status = -1;
    std::string errors;
    std::string image;
};

TracerOutcome finish(pid_t pid, const TempDir& directory)
{
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    TracerOutcome run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.errors = readFile(directory.file("stderr"));
    if (std::filesystem::exists(directory.file("out.ppm")))
        run.image = readFile(directory.file("out.ppm"));
    return run;
}

// Starts program with arguments in directory, standard input on descriptor
// input, standard error into the file "stderr" there.
pid_t start(const std::string& program, const std::vector<std::string>& arguments, const TempDir& directory,
            int input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, directory.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, directory.path().c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << "cannot start " << program;
    return pid;
}

// The run on one processor, reading text from a file: the one-thread parse,
// in a directory of its own with the same image map.
TracerOutcome oneThreadRun(const TempDir& scenes, const std::string& text)
{
    TempDir directory;
    if (std::filesystem::exists(scenes.file("map.ppm")))
        std::filesystem::copy_file(scenes.file("map.ppm"), directory.file("map.ppm"));
    writeFile(directory.file("reference.scene"), text);
    const int input = open(directory.file("reference.scene").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> arguments = {"-c", "0", TRACER_BIN};
    arguments.insert(arguments.end(), tracerArguments.begin(), tracerArguments.end());
    const pid_t pid = start("/usr/bin/taskset", arguments, directory, input);
    close(input);
    return finish(pid, directory);
}

void expectSame(const TracerOutcome& run, const TracerOutcome& reference)
{
    EXPECT_EQ(run.status, reference.status);
    EXPECT_EQ(run.errors, reference.errors);
    EXPECT_TRUE(run.image == reference.image) << "the images differ";
    EXPECT_FALSE(reference.image.empty());
}

// Writes text to descriptor in pieces of size bytes with a pause between them.
// A reader that has gone shows as a failed write, not as the end of the tests.
void writeSlowly(int descriptor, const std::string& text, size_t size, std::chrono::milliseconds pause)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t offset = 0; offset < text.size(); offset += size) {
        const std::string piece = text.substr(offset, size);
        ASSERT_EQ(write(descriptor, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

TEST(InputProcess, AFileAlreadyPartlyReadIsReadFromItsOffset)
{
    TempDir directory;
    const std::string text = "junk junk" + bigScene(directory, "");
    writeFile(directory.file("scene"), text);
    const int input = open(directory.file("scene").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> arguments = {"-c", "head -c 9 >/dev/null; exec \"$0\" \"$@\"", TRACER_BIN};
    arguments.insert(arguments.end(), tracerArguments.begin(), tracerArguments.end());
    const pid_t pid = start("/bin/sh", arguments, directory, input);
    close(input);
    const TracerOutcome run = finish(pid, directory);
    expectSame(run, oneThreadRun(directory, text.substr(9)));
}

TEST(InputProcess, APipeWrittenSlowlyGivesTheSameRun)
{
    TempDir directory;
    const std::string text = bigScene(directory, "sphere { <0, 0, 0>, 1 } oops\n");
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t pid = start(TRACER_BIN, tracerArguments, directory, channel[0]);
    close(channel[0]);
    // Big pieces first, then a tail a few bytes at a time.
    writeSlowly(channel[1], text.substr(0, text.size() - 600), 200000, std::chrono::milliseconds(20));
    writeSlowly(channel[1], text.substr(text.size() - 600), 7, std::chrono::milliseconds(1));
    close(channel[1]);
    const TracerOutcome run = finish(pid, directory);
    expectSame(run, oneThreadRun(directory, text));
}

TEST(InputProcess, AFifoGivesTheSameRun)
{
    TempDir directory;
    const std::string text = bigScene(directory, "");
    ASSERT_EQ(mkfifo(directory.file("fifo").c_str(), 0600), 0);
    std::thread writer([&] {
        const int output = open(directory.file("fifo").c_str(), O_WRONLY | O_CLOEXEC);
        writeSlowly(output, text, 65536, std::chrono::milliseconds(1));
        close(output);
    });
    const int input = open(directory.file("fifo").c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = start(TRACER_BIN, tracerArguments, directory, input);
    close(input);
    writer.join();
    const TracerOutcome run = finish(pid, directory);
    expectSame(run, oneThreadRun(directory, text));
}

// The syntax error ends the reading: the run goes on to its image while the
// writer still holds the pipe open.
TEST(InputProcess, APipeHeldOpenAfterASyntaxErrorIsNotWaitedFor)
{
    TempDir directory;
    const std::string text = bigScene(directory, "foo\n");
    int channel[2];
    ASSERT_EQ(pipe2(channel, O_CLOEXEC), 0);
    const pid_t pid = start(TRACER_BIN, tracerArguments, directory, channel[0]);
    close(channel[0]);
    writeSlowly(channel[1], text, text.size(), std::chrono::milliseconds(0));
    int wstatus = 0;
    pid_t ended = 0;
    for (int i = 0; i < 2000 && ended == 0; ++i) {
        ended = waitpid(pid, &wstatus, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ended, pid) << "the run waited for the writer to close the pipe";
    close(channel[1]);
    TracerOutcome run;
    if (ended == pid) {
        run.status = WEXITSTATUS(wstatus);
        run.errors = readFile(directory.file("stderr"));
        run.image = readFile(directory.file("out.ppm"));
    } else {
        run = finish(pid, directory);
    }
    expectSame(run, oneThreadRun(directory, text));
}

TEST(InputProcess, ATerminalIsReadALineAtATime)
{
    TempDir directory;
    const std::string text = "camera { location <0, 0, -3> sky <0, 1, 0> look_at <0, 0, 0> }\n"
                             "light_source { <1, 2, -3> }\n"
                             "sphere { <0, 0, 0>, 1 pigment { color rgb <1, 0.5, 0> } }\n";
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    const pid_t pid = start(TRACER_BIN, tracerArguments, directory, terminal);
    close(terminal);
    // Line by line, then the end of input: the terminal's end-of-file character.
    writeSlowly(master, text, 40, std::chrono::milliseconds(5));
    ASSERT_EQ(write(master, "\x04", 1), 1);
    const TracerOutcome run = finish(pid, directory);
    close(master);
    expectSame(run, oneThreadRun(directory, text));
}
