/*
 * Makes child processes fault, or write a report directly, and checks the text they leave in
 * errorlog.txt under a temporary directory. Forking keeps the crash, the handlers and the changed
 * environment out of the test process, which waits for the child before it reads the log. The last
 * tests need no child: they check the date arithmetic and the exception names directly.
 */
#include "ysdk/os/crash.h"

#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class CrashReport : public testing::Test {
  protected:
    // Runs fault() in a child guarded as the main thread; returns the signal
    // that ended it.
    int crash_child(void (*fault)()) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("CINDRATH_ROOT", root.c_str(), 1);
            crash_guard_this_thread("Cindrath Main Thread");
            fault();
            // Reached only if the fault did not end the child. _exit keeps the child from running
            // the exit handlers it inherited from gtest.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A signal comes back positive and a normal exit as zero or below, so exit code 3 would be
        // -3 and cannot pass for a signal.
        return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
    }
    // A log that was never written reads as an empty string, so the text checks fail without a
    // separate test for the file.
    std::string log() {
        std::ifstream f(root + "/errorlog.txt", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static int count(const std::string &text, const std::string &what) {
        int n = 0;
        // The search moves on by one character, so overlapping matches would count too.
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
    temp_dir dir{"crash_test"};
    // Initialised from dir, so it must stay declared after it.
    const std::string root = dir.path();
};

void write_low_address() {
    // Not null: the sanitizers leave it to the processor.
    volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int *>(address) = 1;
}

void divide_by_zero() {
#if defined(__x86_64__)
    // Written in assembly because a division by zero in C++ is undefined and the compiler may drop
    // it. It divides 1 by a zeroed ecx, with cltd extending eax into edx, and the processor's
    // fault arrives as SIGFPE.
    asm volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidiv %%ecx" ::: "eax", "ecx", "edx");
#else
    raise(SIGFPE);
#endif
}

TEST_F(CrashReport, AccessViolationReportThenDeathBySignal) {
    ASSERT_EQ(crash_child(write_low_address), SIGSEGV);
    std::string text = log();
    // rfind from position 0 can match only at the very start, so this also shows that nothing
    // comes before the report.
    EXPECT_EQ(text.rfind("\r\n\r\n\r\n\r\ntest_ysdk_os caused an Access Violation in module "
                         "test_ysdk_os at ",
                         0),
              0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("Exception handler called in Cindrath Main Thread.\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("Error occurred at "), std::string::npos);
    EXPECT_NE(text.find(" processor(s), type 8664.\r\n"), std::string::npos);
    EXPECT_NE(text.find(" MBytes physical memory.\r\n"), std::string::npos);
    EXPECT_NE(text.find("Write to location 0000000000000010 caused an access violation.\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\nRegisters:\r\nRAX="), std::string::npos);
    EXPECT_NE(text.find("Bytes at CS:RIP:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nStack dump:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n\tModule list: names, addresses, sizes, time stamps and file times:"),
              std::string::npos);
    EXPECT_NE(text.find("/test_ysdk_os, loaded at 0x"), std::string::npos);
    EXPECT_NE(text.find(" - file date is "), std::string::npos);
}

TEST_F(CrashReport, TwoRunsAppendTwoReports) {
    ASSERT_EQ(crash_child(write_low_address), SIGSEGV);
    ASSERT_EQ(crash_child(divide_by_zero), SIGFPE);
    std::string text = log();
    EXPECT_EQ(count(text, "\r\n\r\n\r\n\r\ntest_ysdk_os caused "), 2);
    EXPECT_NE(text.find("caused an Integer Divide by Zero in module test_ysdk_os"),
              std::string::npos);
    // Both reports are in one file, but only the first run wrote to memory, so the access
    // violation line appears once.
    EXPECT_EQ(count(text, "caused an access violation"), 1);
}

TEST_F(CrashReport, OnceARunAndUnknownModule) {
    pid_t pid = fork();
    if (pid == 0) {
        setenv("CINDRATH_ROOT", root.c_str(), 1);
        // Zeroed, so the stack pointer is null unless set. No real fault happens here: the child
        // calls the writer twice and exits normally.
        plat_crash_info info{};
        info.kind = PLAT_CRASH_ILLEGAL_INSTRUCTION;
        info.rip = 8; // in no module, and unreadable
        crash_write_report(&info, "Other Thread");
        crash_write_report(&info, "Other Thread");
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text = log();
    EXPECT_EQ(count(text, " caused "), 1);
    EXPECT_NE(
        text.find("caused an Illegal Instruction in module Unknown at 0000:0000000000000008."),
        std::string::npos);
    EXPECT_NE(text.find("Bytes at CS:RIP:\r\n?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? \r\n"),
              std::string::npos);
    // No stack pointer: the dump stops at the first unreadable word.
    EXPECT_NE(text.find("Stack dump:\r\nException encountered during stack dump.\r\n"),
              std::string::npos);
}

TEST_F(CrashReport, SignalFromAnotherProcessNamesItsSenderNotAFault) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("CINDRATH_ROOT", root.c_str(), 1);
        crash_guard_this_thread("Cindrath Main Thread");
        char c = 1;
        // The byte goes out only once the guard is in place. Without it the parent could send the
        // signal before the handler exists.
        if (write(ready[1], &c, 1) != 1) _exit(3);
        // pause returns after a handled signal, so the loop keeps the child alive until one kills
        // it.
        for (;;)
            pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    kill(pid, SIGSEGV);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string text = log();
    // The sender is this test process, since it makes the kill call, so its own process and user
    // ids are expected.
    std::string sender = "test_ysdk_os was sent signal 11 (SIGSEGV) by process " +
                         std::to_string(getpid()) + " (user " + std::to_string(getuid()) +
                         ") in module ";
    EXPECT_NE(text.find(sender), std::string::npos) << text.substr(0, 300);
    // The signal number is that of a bad memory access, but none took place, so the report must
    // not claim one.
    EXPECT_EQ(text.find("Access Violation"), std::string::npos);
    EXPECT_EQ(text.find("caused an access violation"), std::string::npos);
    EXPECT_NE(text.find("Exception handler called in Cindrath Main Thread.\r\n"),
              std::string::npos);
    close(ready[0]);
    close(ready[1]);
}

TEST(CrashDates, CivilTimeByArithmetic) {
    // The offset is added in seconds: 1700000000 is 22:13:20 UTC, and 3600 makes it 23:13:20.
    // Second -1 must round down to the last second of 1969, not toward zero.
    struct {
        int64_t seconds, offset;
        plat_time want;
    } cases[] = {
        {0, 0, {1970, 1, 1, 0, 0, 0}},
        {951782400, 0, {2000, 2, 29, 0, 0, 0}},         // a leap day of a 400-year
        {4107542399, 0, {2100, 2, 28, 23, 59, 59}},     // no leap day
        {1700000000, 3600, {2023, 11, 14, 23, 13, 20}}, // the offset moves the date
        {-1, 0, {1969, 12, 31, 23, 59, 59}},
    };
    for (auto &c : cases) {
        plat_time t;
        plat_civil_time(c.seconds, c.offset, &t);
        EXPECT_EQ(t.year, c.want.year) << c.seconds;
        EXPECT_EQ(t.month, c.want.month) << c.seconds;
        EXPECT_EQ(t.day, c.want.day) << c.seconds;
        EXPECT_EQ(t.hour, c.want.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.want.minute) << c.seconds;
        EXPECT_EQ(t.second, c.want.second) << c.seconds;
    }
}

TEST(CrashNames, TableAndUnknownCodes) {
    EXPECT_STREQ(crash_exception_text(0xC0000005), "an Access Violation");
    EXPECT_STREQ(crash_exception_text(0xE06D7363), "a Microsoft C++ Exception");
    EXPECT_STREQ(crash_exception_text(0x12345678), "Unknown exception type");
    // Goes through both steps, from kind to code and from code to text. An unknown kind must end
    // at the same fallback as an unlisted code.
    EXPECT_STREQ(crash_exception_text(crash_exception_code(PLAT_CRASH_UNKNOWN)),
                 "Unknown exception type");
    EXPECT_STREQ(crash_exception_text(crash_exception_code(PLAT_CRASH_STACK_OVERFLOW)),
                 "a Stack Overflow");
}

} // namespace
