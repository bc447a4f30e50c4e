// The program as started from the command line.
#include "platform/os/plat_instance.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string program = std::string(CINDRATH_BINARY_DIR) + "/cindrath";

class Program : public testing::Test {
  protected:
    pid_t start(const char *arg = nullptr) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            setenv("XDG_CONFIG_HOME", runtime.c_str(), 1);
            execl(program.c_str(), program.c_str(), arg, static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    }
    static int wait_exit(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // True once some process holds the program's instance lock.
    bool lock_taken() {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            _exit(plat_instance_claim("Tarnwell") ? 0 : 2);
        }
        return wait_exit(pid) == 2;
    }
    temp_dir dir{"zq_main"};
    const std::string runtime = dir.path();
};

// A dedicated server opens no window and prints its console on standard
// output; it runs "gamestart.txt" at the end of start-up.
TEST_F(Program, DedicatedPrintsItsConsoleOnStandardOutput) {
    std::filesystem::copy_file(std::string(CINDRATH_BINARY_DIR) + "/game/tables.ypp",
                               dir.path() + "/tables.ypp");
    std::ofstream(dir.path() + "/gamestart.txt") << "help\r\n";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", runtime.c_str(), 1);
        setenv("CINDRATH_ROOT", dir.path().c_str(), 1);
        execl(program.c_str(), program.c_str(), "-dedicated", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    // The server runs until it is stopped: read until the script's output.
    for (int waited = 0; waited < 20000 && text.find("Available functions:") == std::string::npos;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    EXPECT_FALSE(lock_taken());
    kill(pid, SIGTERM);
    wait_exit(pid);
    close(out[0]);
    EXPECT_NE(text.find("-- Cindrath Initialized --\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Executing script file 'gamestart.txt'...\nAvailable functions:\n"),
              std::string::npos)
        << text;
}

TEST_F(Program, SecondCopyExitsWithOne) {
    pid_t first = start();
    bool held = false;
    for (int i = 0; i < 500 && !held; ++i) {
        held = lock_taken();
        if (!held) usleep(10000);
    }
    ASSERT_TRUE(held);
    EXPECT_EQ(wait_exit(start("-window")), 1);
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 128 + SIGTERM);
}

} // namespace
