#include "platform/os/plat_instance.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// "<runtime dir>/<name><suffix>", or a per-user name in /tmp.
void instance_path(char *path, size_t size, const char *name, const char *suffix) {
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir)
        std::snprintf(path, size, "%s/%s%s", dir, name, suffix);
    else
        std::snprintf(path, size, "/tmp/%s-%u%s", name, static_cast<unsigned>(getuid()), suffix);
}

} // namespace

bool plat_instance_claim(const char *name) {
    char path[1024];
    instance_path(path, sizeof path, name, ".lock");
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for the lock: do not keep the game from starting
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open: the lock lasts until the process ends.
    return true;
}

void plat_instance_request_front(const char *name) {
    char path[1024];
    instance_path(path, sizeof path, name, ".front");
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

bool plat_instance_front_requested(const char *name) {
    char path[1024];
    instance_path(path, sizeof path, name, ".front");
    return unlink(path) == 0;
}
