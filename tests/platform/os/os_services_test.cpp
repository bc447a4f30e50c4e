/*
 * Exercises the system services: events, threads, clocks, machine facts and the lock that tells a
 * second running copy from the first. The timing checks compare against the microsecond counter
 * and leave some slack. The lock tests point XDG_RUNTIME_DIR at a fresh folder or unset it, and
 * fork children that report through their exit code whether their claim succeeded. Those tests
 * change the environment of the whole process, so they cannot share it with others running at the
 * same time.
 */
#include "platform/os/plat_counter.h"
#include "platform/os/plat_instance.h"
#include "platform/os/plat_sysinfo.h"
#include "platform/os/plat_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

TEST(PlatEvent, AutoResetsAndTimesOut) {
    plat_event ev;
    uint64_t t0 = plat_counter_now();
    EXPECT_FALSE(ev.wait(30));
    // The wait is in milliseconds and the counter in microseconds. A 30 ms wait must last at least
    // 25 ms, which leaves room for a coarse timer.
    EXPECT_GE(plat_counter_now() - t0, 25000u);
    ev.signal();
    ev.signal(); // two signals before a wait count once
    EXPECT_TRUE(ev.wait(0));
    EXPECT_FALSE(ev.wait(0));
}

TEST(PlatThread, RunsSignalsAndJoins) {
    // Lives on the test's stack and is used by the thread, so the join has to come before the test
    // returns.
    struct ctx {
        plat_event ev;
        std::atomic<bool> on_thread{false};
        plat_thread *self = nullptr;
        plat_mutex m;
        int count = 0;
    } c;
    auto fn = [](void *p) {
        auto *c = static_cast<ctx *>(p);
        for (int i = 0; i < 1000; ++i) {
            // Both threads add to a plain int, and without the lock some additions could be lost.
            // The total of 2000 holds only if each of the 1000 + 1000 is kept.
            c->m.lock();
            ++c->count;
            c->m.unlock();
        }
        c->ev.signal();
    };
    plat_thread *t = plat_thread_start(fn, &c);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(plat_thread_is_current(t));
    for (int i = 0; i < 1000; ++i) {
        c.m.lock();
        ++c.count;
        c.m.unlock();
    }
    // The event stays signalled until a wait takes it, so it does not matter whether the thread
    // finishes before or after this line.
    EXPECT_TRUE(c.ev.wait(5000));
    plat_thread_join(t);
    EXPECT_EQ(c.count, 2000);
}

TEST(PlatCounter, MonotonicMicroseconds) {
    EXPECT_EQ(plat_counter_frequency(), 1000000u);
    uint64_t a = plat_counter_now();
    plat_sleep(20);
    uint64_t b = plat_counter_now();
    EXPECT_GE(b - a, 19000u);
    uint32_t ms = plat_tick_ms();
    // The tick is read after b, so the difference is small and positive. The 32-bit subtraction
    // stays right when the tick wraps round, and a tick behind the counter would give a huge
    // number and fail.
    EXPECT_LE(uint32_t(ms - uint32_t(b / 1000)), 1000u);
}

TEST(PlatSysinfo, MachineFacts) {
    EXPECT_GE(plat_processor_count(), 1);
    EXPECT_GT(plat_physical_memory_bytes(), 64u << 20);
    char buf[512];
    EXPECT_TRUE(plat_exe_path(buf, sizeof buf));
    // Ties the test to the name of its executable, as does the command line check further down.
    EXPECT_NE(std::strstr(buf, "test_platform_os"), nullptr);
    EXPECT_TRUE(plat_user_name(buf, sizeof buf));
    EXPECT_GT(std::strlen(buf), 0u);
    plat_time t;
    plat_local_time(&t);
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
}

TEST(PlatSysinfo, RootDirFromEnvironmentOrExecutable) {
    char buf[512];
    setenv("CINDRATH_ROOT", "/tmp/some root", 1);
    ASSERT_TRUE(plat_root_dir(buf, sizeof buf));
    EXPECT_STREQ(buf, "/tmp/some root/");
    unsetenv("CINDRATH_ROOT");
    ASSERT_TRUE(plat_root_dir(buf, sizeof buf));
    EXPECT_EQ(buf[std::strlen(buf) - 1], '/');
    char exe[512];
    plat_exe_path(exe, sizeof exe);
    // The root must be a leading part of the executable's path, which means the program lies in
    // that folder or below it.
    EXPECT_EQ(std::strncmp(exe, buf, std::strlen(buf)), 0);
}

TEST(PlatSysinfo, CommandLineQuotesArgumentsWithBlanks) {
    const char *argv[] = {"-level", "my level", "", "-port\t1"};
    // A tab counts as a blank, and an empty argument gets its own quotes so that it does not
    // vanish from the line.
    EXPECT_EQ(plat_join_arguments(4, argv), "-level \"my level\" \"\" \"-port\t1\"");
    // The program's own name never appears.
    EXPECT_EQ(plat_command_line().find("test_platform_os"), std::string::npos);
}

TEST(PlatInstance, SecondProcessCannotClaim) {
    char dir[] = "/tmp/plat_instance_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    pid_t pid = fork();
    if (pid == 0) {
        // Child takes the lock first and holds it while the parent tries.
        _exit(plat_instance_claim("lock_test") ? 0 : 2);
    }
    int status = 0;
    // Returns once the child has exited, so the claim below meets a lock whose holder is already
    // gone.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's lock went with it.
    EXPECT_TRUE(plat_instance_claim("lock_test"));
    pid = fork();
    // This child inherits the parent's memory, including whatever records the claim. It must still
    // be refused, although the same call made again by the holder succeeds. _exit leaves without
    // running the test program's own exit handlers.
    if (pid == 0) _exit(plat_instance_claim("lock_test") ? 0 : 2);
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // Front requests are taken once each.
    EXPECT_FALSE(plat_instance_front_requested("lock_test"));
    plat_instance_request_front("lock_test");
    EXPECT_TRUE(plat_instance_front_requested("lock_test"));
    EXPECT_FALSE(plat_instance_front_requested("lock_test"));
    // A second claim by the holder is no second copy.
    EXPECT_TRUE(plat_instance_claim("lock_test"));
    std::filesystem::remove_all(dir);
}

TEST(PlatInstance, PlantedLinksAreNeverFollowed) {
    char dir[] = "/tmp/plat_instance_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    std::string victim = std::string(dir) + "/victim";
    {
        std::FILE *f = std::fopen(victim.c_str(), "wb");
        std::fputs("precious", f);
        std::fclose(f);
    }
    ASSERT_EQ(symlink(victim.c_str(), (std::string(dir) + "/links.lock").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (std::string(dir) + "/links.front").c_str()), 0);
    // Both calls are made only for their effect on the victim, so the result of the claim is not
    // checked.
    plat_instance_request_front("links");
    plat_instance_claim("links");
    // The lock taken through the link would keep every later copy out.
    int fd = open(victim.c_str(), O_RDONLY);
    // flock sets separate opens of a file against each other even within one process, so a lock
    // taken through the link would make this fail at once.
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    close(fd);
    std::FILE *f = std::fopen(victim.c_str(), "rb");
    // Zero-filled and read one byte short, so the text is always terminated.
    char text[16] = {};
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    EXPECT_STREQ(text, "precious");
    std::filesystem::remove_all(dir);
}

TEST(PlatInstance, WithoutRuntimeFolderTheLockIsInAPrivateFolder) {
    const char *was = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the unset, after which the pointer from getenv may no longer be valid.
    std::string saved = was ? was : "";
    unsetenv("XDG_RUNTIME_DIR");
    std::string name = "cindrath_test_" + std::to_string(getpid());
    std::string dir = "/tmp/" + name + "-" + std::to_string(geteuid());
    // Made by someone else (or open to all): not used.
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    // The mode given to mkdir is cut down by the umask; chmod makes the folder really open to all.
    chmod(dir.c_str(), 0777);
    // The claim still succeeds, but the check below shows that no lock file was put in the open
    // folder.
    EXPECT_TRUE(plat_instance_claim(name.c_str()));
    struct stat st;
    EXPECT_NE(stat((dir + "/" + name + ".lock").c_str(), &st), 0);
    rmdir(dir.c_str());
    // Made by us, private: holds the lock.
    std::string other = name + "b";
    std::string other_dir = "/tmp/" + other + "-" + std::to_string(geteuid());
    EXPECT_TRUE(plat_instance_claim(other.c_str()));
    ASSERT_EQ(stat(other_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((other_dir + "/" + other + ".lock").c_str(), &st), 0);
    pid_t pid = fork();
    if (pid == 0) _exit(plat_instance_claim(other.c_str()) ? 0 : 2);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::filesystem::remove_all(other_dir);
    if (!saved.empty()) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
