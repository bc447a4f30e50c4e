// The program as started from the command line makes its UDP socket on the
// game port that "-port" gives, with a low port replaced.
#include "tests/support/free_port.h"
#include "tests/support/temp_dir.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string program = std::string(CINDRATH_BINARY_DIR) + "/game/cindrath";

// The inodes of the sockets a process holds.
std::set<std::string> socket_inodes(pid_t pid) {
    std::set<std::string> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent *e = readdir(d)) {
        char target[256];
        ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        std::string t = target;
        if (t.rfind("socket:[", 0) == 0) out.insert(t.substr(8, t.size() - 9));
    }
    closedir(d);
    return out;
}

// The local ports of the UDP sockets a process holds.
std::set<int> udp_ports(pid_t pid) {
    std::set<std::string> inodes = socket_inodes(pid);
    std::set<int> ports;
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (inodes.count(inode))
            ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
    }
    return ports;
}

bool port_taken(int port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    char want[8];
    std::snprintf(want, sizeof want, ":%04X ", port);
    while (std::getline(in, line))
        if (line.find(want) != std::string::npos && line.find(want) < 30) return true;
    return false;
}

class Program : public testing::Test {
  protected:
    // The server on port, its standard error into err_file when given.
    pid_t start(const char *port, const std::string &err_file = "") {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
            if (!err_file.empty())
                dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            // Without a tracker to look up, whose lookup has a socket of its own.
            execl(program.c_str(), program.c_str(), "-dedicated", "-port", port, "-notracker",
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    }
    // The ports once the program holds a UDP socket (start-up takes a moment).
    static std::set<int> ports_of(pid_t pid) {
        std::set<int> ports;
        for (int i = 0; i < 1000 && ports.empty(); ++i) {
            ports = udp_ports(pid);
            if (ports.empty()) usleep(10000);
        }
        return ports;
    }
    static void stop(pid_t pid) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    temp_dir dir{"cindrath_port"};
};

TEST_F(Program, BindsTheGamePortItIsGiven) {
    // A port nobody holds now, from the range the system hands out.
    int port = 0;
    for (int p = 41000 + getpid() % 9000; p < 65000 && !port; p += 7)
        if (!port_taken(p)) port = p;
    ASSERT_NE(port, 0);
    pid_t pid = start(std::to_string(port).c_str());
    EXPECT_EQ(ports_of(pid), std::set<int>{port});
    stop(pid);
}

// A server that cannot have its port would serve no one: it says why and
// ends at once, and the first one runs on.
TEST_F(Program, ASecondServerOnTheSamePortSaysSoAndExitsWithOne) {
    std::string port = free_udp_port();
    pid_t first = start(port.c_str());
    ASSERT_EQ(ports_of(first), std::set<int>{std::stoi(port)});
    std::string err_file = dir.path() + "/stderr";
    pid_t second = start(port.c_str(), err_file);
    int status = 0, code = -2;
    for (int waited = 0; waited < 10000 && code == -2; waited += 10) {
        if (waitpid(second, &status, WNOHANG) == second)
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        else
            usleep(10000);
    }
    if (code == -2) stop(second);
    EXPECT_EQ(code, 1) << "-2: it did not end";
    std::ifstream in(err_file);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("UDP port " + port + " cannot be opened (Address already in use)"),
              std::string::npos)
        << err;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first server ended";
    stop(first);
}

TEST_F(Program, LowPortBecomesTheFallback) {
    if (port_taken(4200)) GTEST_SKIP() << "port 4200 is held by something else";
    pid_t pid = start("80");
    EXPECT_EQ(ports_of(pid), std::set<int>{4200});
    stop(pid);
}

} // namespace
