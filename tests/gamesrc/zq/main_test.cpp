// The program as started from the command line.
#include "platform/os/plat_instance.h"
#include "tests/support/temp_dir.h"

#include <csignal>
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

TEST_F(Program, DedicatedOpensNoWindowAndEnds) {
    EXPECT_EQ(wait_exit(start("-dedicated")), 0);
    EXPECT_FALSE(lock_taken());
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
