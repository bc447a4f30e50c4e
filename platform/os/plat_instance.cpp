#include "platform/os/plat_instance.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool plat_instance_claim(const char *name) {
    char path[1024];
    const char *dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir)
        std::snprintf(path, sizeof path, "%s/%s.lock", dir, name);
    else
        std::snprintf(path, sizeof path, "/tmp/%s-%u.lock", name, static_cast<unsigned>(getuid()));
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // no place for the lock: do not keep the game from starting
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The descriptor stays open: the lock lasts until the process ends.
    return true;
}
