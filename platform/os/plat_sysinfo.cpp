/*
 * Answers questions about the process, its user and the machine from libc, sysconf, the
 * environment and /proc. Some answers build on others: the root folder falls back on the
 * executable's path, the command line is put together by plat_join_arguments, and the current
 * local time is plat_time_seconds passed through plat_local_time_of. What cannot be found out is
 * reported by the return value, as false, 0 or an empty string, while the processor count falls
 * back to 1.
 */
#include "platform/os/plat_sysinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>
#include <vector>

void plat_process_init() {
    // Without this glibc hands heap back to the system every frame, and the
    // software renderer slows down several times.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void plat_exit_immediately(int code) {
    _exit(code);
}

bool plat_user_name(char *dst, size_t size) {
    if (size == 0) return false;
    dst[0] = 0;
    passwd pw;
    passwd *res = nullptr;
    char buf[4096];
    // The password entry comes first; USER is asked only when there is no entry or its strings do
    // not fit buf. A name longer than dst is cut and still counts as known.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name) {
        std::snprintf(dst, size, "%s", res->pw_name);
        return true;
    }
    const char *env = std::getenv("USER");
    if (env && *env) {
        std::snprintf(dst, size, "%s", env);
        return true;
    }
    return false;
}

int plat_processor_count() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int plat_processor_type() {
#if defined(__x86_64__)
    return 8664;
#elif defined(__i386__)
    return 586;
#else
    return 0;
#endif
}

uint64_t plat_physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, which must not reach the unsigned product.
    if (pages <= 0 || page <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

bool plat_exe_path(char *dst, size_t size) {
    if (size == 0) return false;
    // readlink writes no closing zero, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", dst, size - 1);
    if (n <= 0) {
        dst[0] = 0;
        return false;
    }
    dst[n] = 0;
    return true;
}

bool plat_root_dir(char *dst, size_t size) {
    if (size < 2) return false;
    const char *env = std::getenv("CINDRATH_ROOT");
    if (env && *env) {
        size_t len = std::strlen(env);
        bool slash = env[len - 1] == '/';
        // Room for the closing zero and, if missing, the slash: "/opt/c" has 6 characters and
        // needs 8 bytes. A path that does not fit fails rather than being cut.
        if (len + (slash ? 1 : 2) > size) return false;
        std::snprintf(dst, size, "%s%s", env, slash ? "" : "/");
        return true;
    }
    if (!plat_exe_path(dst, size)) return false;
    char *cut = std::strrchr(dst, '/');
    if (!cut) return false;
    // Keeps the slash: "/opt/c/game" becomes "/opt/c/".
    cut[1] = 0;
    return true;
}

std::string plat_join_arguments(int argc, const char *const *argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (i) out += ' ';
        // An empty argument is quoted too, or it would vanish: a, "b c" and an empty one give a "b
        // c" "".
        if (arg.empty() || arg.find_first_of(" \t") != std::string::npos)
            out += '"' + arg + '"';
        else
            out += arg;
    }
    return out;
}

std::string plat_command_line() {
    std::string raw;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            raw.append(buf, static_cast<size_t>(n));
        close(fd);
    }
    std::vector<const char *> args;
    // Each argument ends in a zero byte, so the step is its length plus one. The pointers lead
    // into raw, which must not change from here on.
    for (size_t pos = 0; pos < raw.size(); pos += std::strlen(raw.c_str() + pos) + 1)
        args.push_back(raw.c_str() + pos);
    if (args.empty()) return {};
    // The program name is left out.
    return plat_join_arguments(static_cast<int>(args.size()) - 1, args.data() + 1);
}

void plat_local_time_of(int64_t seconds, plat_time *out) {
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
}

void plat_local_time(plat_time *out) {
    plat_local_time_of(plat_time_seconds(), out);
}

int64_t plat_time_seconds() {
    return static_cast<int64_t>(time(nullptr));
}

bool plat_secure_random(void *dst, size_t size) {
    auto *p = static_cast<unsigned char *>(dst);
    while (size > 0) {
        // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on until
        // dst is full. After a false return dst may be partly filled.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int plat_process_id() {
    return static_cast<int>(getpid());
}
