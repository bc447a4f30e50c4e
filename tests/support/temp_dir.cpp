#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Folders still standing, with the process that made each. A death test's
// child ends in exit(), past every destructor: what it made goes at exit,
// but never a folder a forked child shares with its parent.
std::mutex live_lock;
std::vector<std::pair<std::string, pid_t>> &live() {
    static auto *folders = new std::vector<std::pair<std::string, pid_t>>;
    return *folders;
}

} // namespace

void temp_dir_remove_own() {
    std::lock_guard<std::mutex> hold(live_lock);
    const pid_t me = getpid();
    auto &l = live();
    for (const auto &[path, owner] : l) {
        if (owner != me) continue;
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    l.erase(std::remove_if(l.begin(), l.end(), [me](const auto &f) { return f.second == me; }),
            l.end());
}

temp_dir::temp_dir(const char *prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = buf.data();
    static const bool registered = (std::atexit(temp_dir_remove_own), true);
    (void)registered;
    std::lock_guard<std::mutex> hold(live_lock);
    live().emplace_back(path_, getpid());
}

temp_dir::~temp_dir() {
    {
        std::lock_guard<std::mutex> hold(live_lock);
        auto &l = live();
        l.erase(std::remove_if(l.begin(), l.end(), [&](const auto &f) { return f.first == path_; }),
                l.end());
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}
