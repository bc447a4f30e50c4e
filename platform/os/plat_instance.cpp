#include "platform/os/plat_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder only this user can change: a lock or request file in it cannot be
// replaced, blocked or pointed elsewhere by anyone else.
bool private_dir(const std::string &dir) {
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 022) == 0;
}

// "<runtime dir>/<name><suffix>", else the same in a private per-user folder
// under /tmp; empty when neither is safe to use.
std::string instance_path(const char *name, const char *suffix) {
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (runtime && *runtime) {
        dir = runtime;
    } else {
        dir = std::string("/tmp/") + name + "-" + std::to_string(static_cast<unsigned>(geteuid()));
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    if (!private_dir(dir)) return {};
    return dir + "/" + name + suffix;
}

// Opens a regular file of ours, never through a link.
int open_own(const std::string &path, int flags) {
    if (path.empty()) return -1;
    int fd = open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

std::mutex claimed_lock;
// Names this process holds; a forked child holds none of them.
struct claim {
    std::string name;
    pid_t owner;
};
std::vector<claim> claimed;

} // namespace

bool plat_instance_claim(const char *name) {
    std::lock_guard<std::mutex> g(claimed_lock);
    for (const claim &c : claimed)
        if (c.name == name && c.owner == getpid()) return true; // a second start-up of ours
    int fd = open_own(instance_path(name, ".lock"), O_RDWR);
    if (fd < 0) return true; // no safe place for the lock: do not keep the game from starting
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open: the lock lasts until the process ends.
    claimed.push_back({name, getpid()});
    return true;
}

void plat_instance_request_front(const char *name) {
    int fd = open_own(instance_path(name, ".front"), O_WRONLY);
    if (fd >= 0) close(fd);
}

bool plat_instance_front_requested(const char *name) {
    std::string path = instance_path(name, ".front");
    return !path.empty() && unlink(path.c_str()) == 0;
}
