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

// The copy in the runnable root, beside the packs it reads.
const std::string program = std::string(CINDRATH_BINARY_DIR) + "/game/cindrath";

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

TEST_F(Program, DedicatedRunsWithoutWindowOrInstanceLock) {
    pid_t pid = start("-dedicated");
    usleep(1500000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the server ended on its own";
    EXPECT_FALSE(lock_taken());
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 128 + SIGTERM);
}

TEST_F(Program, SecondCopyExitsWithOne) {
    pid_t first = start();
    // The start-up writes its registry values after the instance check; a
    // probe of the lock before then could itself keep the first copy out.
    std::string registry = runtime + "/Tarnwell/Cindrath Multiplayer Test/registry.ini";
    for (int i = 0; i < 3000 && access(registry.c_str(), F_OK) != 0; ++i)
        usleep(10000);
    ASSERT_TRUE(lock_taken());
    EXPECT_EQ(wait_exit(start("-window")), 1);
    kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 128 + SIGTERM);
}

} // namespace
