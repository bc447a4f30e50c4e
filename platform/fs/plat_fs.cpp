/*
 * Turns data paths into host paths and runs the file operations on the result. The plat_ calls
 * that take a data path pass it through resolve, which walks it component by component and asks
 * find_in_dir for the on-disk spelling where the given one is missing. Listings sit in a cache
 * shared by all threads under one mutex, while the error behind plat_file_error is kept per
 * thread. Whole-file writes go through a temporary file and a rename.
 */
#include "platform/fs/plat_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct dir_listing {
    struct timespec mtime {};
    std::vector<std::string> names;
};

// Guards cache; resolve holds it for its whole walk, so find_in_dir must not take it again.
std::mutex cache_lock;
std::unordered_map<std::string, dir_listing> cache;

// Why this thread's last write or folder making failed (an errno value).
thread_local int last_error = 0;

// Returns false so that a caller can record the reason and fail in one statement.
bool failed(int error) {
    last_error = error;
    return false;
}

bool same_time(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The casts matter: tolower is undefined for the negative values a plain char may hold.
bool iequal(const std::string &a, const char *b, size_t blen) {
    if (a.size() != blen) return false;
    for (size_t i = 0; i < blen; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Finds the on-disk spelling of one component in dir; caller holds the lock.
bool find_in_dir(const std::string &dir, const char *comp, size_t len, std::string &found) {
    const std::string key = dir.empty() ? "." : dir;
    struct stat st;
    if (stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // A first visit creates an entry with no names, which forces the read below. An empty list is
    // read again each time, so a folder that could not be opened is retried at the next lookup.
    dir_listing &l = cache[key];
    if (!same_time(l.mtime, st.st_mtim) || l.names.empty()) {
        l.names.clear();
        l.mtime = st.st_mtim;
        if (DIR *d = opendir(key.c_str())) {
            while (dirent *e = readdir(d))
                l.names.emplace_back(e->d_name);
            closedir(d);
        }
    }
    // Where several names differ only in case, the first in directory order wins; resolve has
    // already tried the exact spelling.
    for (const std::string &n : l.names) {
        if (iequal(n, comp, len)) {
            found = n;
            return true;
        }
    }
    return false;
}

// With data/foo.txt on disk, "Data\FOO.TXT" first fails as "Data", is found as "data" in ".", and
// then "FOO.TXT" is looked up in "data", giving "data/foo.txt". A component without a match is
// kept as given, so paths of files yet to be created resolve too.
std::string resolve(const char *path) {
    std::string out;
    const char *p = path;
    if (*p == '/' || *p == '\\') {
        out.assign(1, '/');
        while (*p == '/' || *p == '\\')
            ++p;
    }
    std::lock_guard<std::mutex> guard(cache_lock);
    while (*p) {
        const char *start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        size_t len = static_cast<size_t>(p - start);
        std::string comp(start, len);
        std::string cand = out;
        cand.append(comp);
        struct stat st;
        // The given spelling is tried first, which needs no listing. lstat does not follow links,
        // so a dangling link still counts as present.
        if (comp != "." && comp != ".." && lstat(cand.c_str(), &st) != 0) {
            std::string found;
            // Drops the separator that out ends with, but keeps the lone "/" of the root.
            std::string dir = out.size() > 1 ? out.substr(0, out.size() - 1) : out;
            if (find_in_dir(dir, start, len, found)) {
                cand = out;
                cand.append(found);
            }
        }
        out = cand;
        if (*p) {
            out += '/';
            while (*p == '/' || *p == '\\')
                ++p;
        }
    }
    return out;
}

} // namespace

bool plat_resolve_path(const char *path, char *out, int size) {
    std::string r = resolve(path);
    // Equal length is refused too, because the terminator needs a byte: size 4 holds at most 3
    // characters.
    if (static_cast<int>(r.size()) >= size) return false;
    std::strcpy(out, r.c_str());
    return true;
}

bool plat_name_is_contained(const char *name) {
    if (!name || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':')) return false;
    for (const char *p = name; *p;) {
        const char *start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        // Only a component of exactly two dots is refused; "..." and "..a" pass.
        if (p - start == 2 && start[0] == '.' && start[1] == '.') return false;
        while (*p == '/' || *p == '\\')
            ++p;
    }
    return true;
}

bool plat_file_exists(const char *path) {
    struct stat st;
    return stat(resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::FILE *plat_fopen(const char *path, const char *mode) {
    std::string r = resolve(path);
    struct stat st;
    // Only regular files: a directory or device under a data name is not a file.
    if (stat(r.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(r.c_str(), mode);
}

bool plat_list_dir(const char *dir, plat_dir_fn fn, void *user) {
    std::string r = resolve(dir);
    if (r.empty()) r.assign(1, '.');
    DIR *d = opendir(r.c_str());
    if (!d) return false;
    while (dirent *e = readdir(d)) {
        std::string full = r;
        full.append(1, '/').append(e->d_name);
        struct stat st;
        // stat follows links, so a link to a folder is reported as a folder. The "." and ".."
        // entries reach fn as well.
        bool is_dir = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        fn(e->d_name, is_dir, user);
    }
    closedir(d);
    return true;
}

bool plat_make_dir(const char *path) {
    std::string r = resolve(path);
    if (mkdir(r.c_str(), 0777) == 0) return true;
    // Saved at once, since the stat below may overwrite errno.
    const int error = errno;
    struct stat st;
    if (stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // EEXIST here means that something other than a folder holds the name, which ENOTDIR tells
    // better.
    return failed(error == EEXIST ? ENOTDIR : error);
}

bool plat_remove_file(const char *path) {
    return std::remove(resolve(path).c_str()) == 0;
}

int plat_file_make_private(const char *path) {
    std::string p = resolve(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    if (!(st.st_mode & (S_IRWXG | S_IRWXO))) return 0;
    // Keeps only the owner's bits: 0644 becomes 0600, 0755 becomes 0700.
    return chmod(p.c_str(), st.st_mode & S_IRWXU) == 0 ? 1 : -1;
}

bool plat_rename_file(const char *from, const char *to) {
    return std::rename(resolve(from).c_str(), resolve(to).c_str()) == 0;
}

bool plat_replace_host_file(const char *host_path, const void *data, size_t size,
                            bool private_to_user) {
    std::string path = host_path;
    // mkstemp rewrites the X's in place, so it needs a writable buffer; sizeof suffix brings the
    // terminator along. The temporary name extends the target's, which keeps both in one folder
    // and lets rename swap them in one step.
    std::vector<char> name(path.begin(), path.end());
    const char suffix[] = ".XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    int fd = mkstemp(name.data());
    if (fd < 0) return failed(errno);
    // Set explicitly, as fchmod is not subject to the umask.
    fchmod(fd, private_to_user ? 0600 : 0644);
    const char *at = static_cast<const char *>(data);
    size_t done = 0;
    int error = 0; // the first step's to fail
    while (!error && done < size) {
        ssize_t w = write(fd, at + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        // A short write just moves on; a write of nothing is taken as a full disk, so the loop
        // cannot spin.
        if (w > 0)
            done += static_cast<size_t>(w);
        else
            error = w < 0 ? errno : ENOSPC;
    }
    // The data must be on disk before the rename, or a crash could leave the new name on
    // incomplete contents. The close runs even after an error, and the first error is the one
    // kept.
    if (fsync(fd) != 0 && !error) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (!error && rename(name.data(), path.c_str()) != 0) error = errno;
    if (error) {
        unlink(name.data());
        return failed(error);
    }
    // The rename itself lasts only once the folder is on disk too.
    size_t slash = path.rfind('/');
    // "cfg" gives ".", while "/cfg" gives an empty string, opened as "/" below.
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

bool plat_replace_file(const char *path, const void *data, size_t size, bool private_to_user) {
    return plat_replace_host_file(resolve(path).c_str(), data, size, private_to_user);
}

bool plat_file_mtime(const char *path, int64_t *seconds) {
    struct stat st;
    if (stat(resolve(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (seconds) *seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    return true;
}

const char *plat_file_error() {
    // A later success does not clear the value, so it is meaningful only right after a call that
    // failed.
    return last_error ? std::strerror(last_error) : "no error";
}
