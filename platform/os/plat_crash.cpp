/*
 * Turns processor faults on one thread into a plat_crash_info for a filter, and gives that filter
 * the tools to describe the crash. plat_crash_install stores the filter and the calling thread's
 * id, then points the guarded signals at on_signal, which fills the record, calls the filter and
 * raises the signal again under its default action. The address helpers reread /proc/self/maps
 * into the one shared maps_text and walk it with each_map_line, so they must not overlap or be
 * called from one another's callbacks.
 */
#include "platform/os/plat_crash.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int guarded_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
plat_crash_filter crash_filter = nullptr;
// Kernel thread id of the last installer; 0 matches no thread. Atomic because a handler on another
// thread reads it.
std::atomic<pid_t> guarded_thread{0};

// /proc/self/maps is read into fixed storage: no allocation while crashing.
char maps_text[1 << 18];

// Returns the text's length, 0 when the file cannot be opened, so callers then walk no lines. One
// read may deliver only part of the file, hence the loop; text beyond the buffer is dropped, and
// the last byte is kept for the closing zero.
size_t read_maps() {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t len = 0;
    ssize_t n;
    while (len < sizeof maps_text - 1 &&
           (n = read(fd, maps_text + len, sizeof maps_text - 1 - len)) > 0)
        len += static_cast<size_t>(n);
    close(fd);
    maps_text[len] = 0;
    return len;
}

// Leaves p on the first character that is not a lower-case hex digit, which is how the walk finds
// the '-' and the blanks.
uint64_t parse_hex(const char *&p) {
    uint64_t v = 0;
    for (;; ++p) {
        char c = *p;
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return v;
        v = v * 16 + static_cast<uint64_t>(d);
    }
}

struct map_line {
    uint64_t start, end, offset;
    const char *path; // points into maps_text, zero-terminated by the walk; "" when none
};

// Walks the lines of maps_text, cutting each in place.
template <typename F> void each_map_line(size_t len, F &&fn) {
    char *p = maps_text;
    char *end_all = maps_text + len;
    while (p < end_all) {
        char *eol = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end_all - p)));
        // Without a final newline the zero lands on the byte read_maps kept free.
        if (!eol) eol = end_all;
        *eol = 0;
        // For example, "1000-3000 r-xp 2000 08:01 42 /lib/a b" gives start 0x1000, end 0x3000,
        // offset 0x2000 and path "/lib/a b".
        map_line m{};
        const char *q = p;
        m.start = parse_hex(q);
        if (*q == '-') ++q;
        m.end = parse_hex(q);
        auto skip_blanks = [&] {
            while (*q == ' ')
                ++q;
        };
        auto skip_field = [&] {
            skip_blanks();
            while (*q && *q != ' ')
                ++q;
        };
        skip_field(); // permissions
        skip_blanks();
        m.offset = parse_hex(q);
        skip_field(); // device
        skip_field(); // inode
        skip_blanks();
        // The path is the whole rest of the line, blanks included. A line without one has q on its
        // closing zero, hence "".
        m.path = q;
        bool stop = fn(m);
        p = eol + 1;
        if (stop) return;
    }
}

// With sp at 0x500000, SIGSEGV addresses from 0x4f0000 to 0x501000 count as stack overflow; a null
// access there is an access violation. The other signals are told apart by their si_code.
plat_crash_kind kind_of(int sig, int code, uint64_t addr, bool has_addr, uint64_t sp) {
    switch (sig) {
    case SIGSEGV:
        // A fault just below the stack pointer is the stack running out.
        if (has_addr && addr + 65536 >= sp && addr <= sp + 4096) return PLAT_CRASH_STACK_OVERFLOW;
        return PLAT_CRASH_ACCESS_VIOLATION;
    case SIGBUS:
        return code == BUS_ADRALN ? PLAT_CRASH_MISALIGNED : PLAT_CRASH_IN_PAGE_ERROR;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? PLAT_CRASH_PRIVILEGED_INSTRUCTION
                                                        : PLAT_CRASH_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            return PLAT_CRASH_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return PLAT_CRASH_INT_OVERFLOW;
        case FPE_FLTDIV:
            return PLAT_CRASH_FLOAT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return PLAT_CRASH_FLOAT_OVERFLOW;
        case FPE_FLTUND:
            return PLAT_CRASH_FLOAT_UNDERFLOW;
        case FPE_FLTRES:
            return PLAT_CRASH_FLOAT_INEXACT;
        case FPE_FLTINV:
            return PLAT_CRASH_FLOAT_INVALID;
        case FPE_FLTSUB:
            return PLAT_CRASH_SUBSCRIPT;
        default:
            return PLAT_CRASH_UNKNOWN;
        }
    case SIGTRAP:
        return PLAT_CRASH_BREAKPOINT;
    default:
        return PLAT_CRASH_UNKNOWN;
    }
}

void fill_registers(plat_crash_info &info, void *context) {
#if defined(__x86_64__)
    auto *uc = static_cast<ucontext_t *>(context);
    const greg_t *g = uc->uc_mcontext.gregs;
    info.rax = static_cast<uint64_t>(g[REG_RAX]);
    info.rbx = static_cast<uint64_t>(g[REG_RBX]);
    info.rcx = static_cast<uint64_t>(g[REG_RCX]);
    info.rdx = static_cast<uint64_t>(g[REG_RDX]);
    info.rsi = static_cast<uint64_t>(g[REG_RSI]);
    info.rdi = static_cast<uint64_t>(g[REG_RDI]);
    info.rbp = static_cast<uint64_t>(g[REG_RBP]);
    info.rsp = static_cast<uint64_t>(g[REG_RSP]);
    info.r8 = static_cast<uint64_t>(g[REG_R8]);
    info.r9 = static_cast<uint64_t>(g[REG_R9]);
    info.r10 = static_cast<uint64_t>(g[REG_R10]);
    info.r11 = static_cast<uint64_t>(g[REG_R11]);
    info.r12 = static_cast<uint64_t>(g[REG_R12]);
    info.r13 = static_cast<uint64_t>(g[REG_R13]);
    info.r14 = static_cast<uint64_t>(g[REG_R14]);
    info.r15 = static_cast<uint64_t>(g[REG_R15]);
    info.rip = static_cast<uint64_t>(g[REG_RIP]);
    info.eflags = static_cast<uint32_t>(g[REG_EFL]);
    // One register slot packs four 16-bit selectors: 0x002b000000000033 splits into cs 0x33, gs 0,
    // fs 0 and ss 0x2b.
    uint64_t seg = static_cast<uint64_t>(g[REG_CSGSFS]);
    info.cs = static_cast<uint16_t>(seg);
    info.gs = static_cast<uint16_t>(seg >> 16);
    info.fs = static_cast<uint16_t>(seg >> 32);
    info.ss = static_cast<uint16_t>(seg >> 48);
    // Page-fault error code: bit 1 set for a write.
    info.write_access = (g[REG_ERR] & 2) != 0;
#else
    (void)info;
    (void)context;
#endif
}

// Runs on whichever thread took the signal. A fault on an unguarded thread skips the filter and
// goes straight to the default action below.
void on_signal(int sig, siginfo_t *si, void *context) {
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // kill, sigqueue and tgkill give codes of 0 and below; faults are above.
    const bool from_outside = si->si_code <= 0;
    const bool guarded = tid == guarded_thread.load();
    if (crash_filter && (guarded || from_outside)) {
        plat_crash_info info{};
        info.signal = sig;
        info.on_guarded_thread = guarded;
        // Must come before kind_of, which compares the fault address with info.rsp.
        fill_registers(info, context);
        if (from_outside) {
            info.from_outside = true;
            info.sender_pid = static_cast<int>(si->si_pid);
            info.sender_uid = static_cast<int>(si->si_uid);
            info.kind = PLAT_CRASH_UNKNOWN;
        } else {
            // For SIGFPE and SIGILL si_addr is the address of the instruction, not of a memory
            // access, so has_fault_address stays false although fault_address is filled.
            bool has_addr = sig == SIGSEGV || sig == SIGBUS;
            info.has_fault_address = has_addr;
            info.fault_address = reinterpret_cast<uint64_t>(si->si_addr);
            info.kind = kind_of(sig, si->si_code, info.fault_address, has_addr, info.rsp);
        }
        crash_filter(&info);
    }
    // Then the system's own handling: die by the same signal.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // once the handler returns. The default action must be in place by then, or on_signal would be
    // entered again.
    raise(sig);
}

} // namespace

void plat_crash_install(plat_crash_filter filter) {
    // Filter and thread id are stored before the handlers go in, so a signal arriving right after
    // sigaction finds both.
    crash_filter = filter;
    guarded_thread = static_cast<pid_t>(syscall(SYS_gettid));
    // A stack of its own, so a stack overflow can still be reported.
    static char *alt_stack = nullptr;
    constexpr size_t alt_size = 256 * 1024;
    // Allocated once and kept for the life of the process; a repeated install reuses it. If malloc
    // fails, the handlers still go in and run on the normal stack.
    if (!alt_stack) alt_stack = static_cast<char *>(std::malloc(alt_size));
    if (alt_stack) {
        stack_t ss{};
        ss.ss_sp = alt_stack;
        ss.ss_size = alt_size;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_sigaction = on_signal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : guarded_signals)
        sigaction(sig, &sa, nullptr);
}

// The kernel does the copying, so an unreadable src comes back as an error or a short count
// instead of a fault. A partial copy counts as failure.
bool plat_safe_read(void *dst, const void *src, size_t n) {
    iovec local{dst, n};
    iovec remote{const_cast<void *>(src), n};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return got == static_cast<ssize_t>(n);
}

bool plat_module_of(uint64_t addr, char *path, size_t size) {
    size_t len = read_maps();
    bool found = false;
    each_map_line(len, [&](const map_line &m) {
        // The end address is exclusive. The one mapping that holds addr ends the walk, whether or
        // not it has a file.
        if (addr < m.start || addr >= m.end) return false;
        if (m.path[0] == '/' && size > 0) {
            size_t n = std::strlen(m.path);
            // A path that does not fit is cut to size - 1 bytes and still counts as found.
            if (n >= size) n = size - 1;
            std::memcpy(path, m.path, n);
            path[n] = 0;
            found = true;
        }
        return true;
    });
    return found;
}

// The result is the mapping's exclusive end, so the last readable stack byte lies just below it.
uint64_t plat_stack_top(uint64_t sp) {
    size_t len = read_maps();
    uint64_t top = 0;
    each_map_line(len, [&](const map_line &m) {
        if (sp >= m.start && sp < m.end) {
            top = m.end;
            return true;
        }
        return false;
    });
    return top;
}

void plat_modules_each(void (*fn)(const plat_module *m, void *ctx), void *ctx) {
    size_t len = read_maps();
    const char *last = "";
    each_map_line(len, [&](const map_line &m) {
        // Only file lines move last, so an unnamed mapping between two parts of one file does not
        // cause a second report.
        if (m.path[0] != '/' || std::strcmp(m.path, last) == 0) return false;
        last = m.path;
        plat_module mod{};
        mod.path = m.path;
        // Takes the file offset off the mapping's start: a part mapped at 0x403000 from offset
        // 0x3000 gives base 0x400000.
        mod.base = m.start - m.offset;
        struct stat st;
        if (stat(m.path, &st) == 0) {
            mod.file_size = st.st_size;
            mod.has_time = true;
            mod.mtime = st.st_mtime;
        }
        // mod and its path are valid only during the call: the path points into maps_text, which
        // the next read_maps overwrites.
        fn(&mod, ctx);
        return false;
    });
}

void plat_civil_time(int64_t seconds, int64_t utc_offset, plat_time *out) {
    int64_t t = seconds + utc_offset;
    // Rounds down for times before 1970 too: t = -1 gives day -1 and rest 86399, that is 23:59:59
    // on the day before.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t rest = t - days * 86400;
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>(rest / 60 % 60);
    out->second = static_cast<int>(rest % 60);
    // Days since 1970-01-01 to a proleptic Gregorian date.
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    out->day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    out->month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out->year = static_cast<int>(yoe + era * 400 + (out->month <= 2));
}

// Seconds east of UTC, daylight saving included, in the form plat_civil_time takes: 3600 for one
// hour ahead.
int64_t plat_utc_offset_now() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return static_cast<int64_t>(local.tm_gmtoff);
}

// Covers the same four signals as guarded_signals; a signal added there needs its name here.
const char *plat_signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    default:
        return nullptr;
    }
}

int plat_log_open_append(const char *path) {
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
}

// write may take only part of the text, so the rest is offered again; an error or a zero count
// drops what remains.
void plat_log_write(int fd, const char *text, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void plat_log_close(int fd) {
    close(fd);
}

// Writes to descriptor 2 directly, past stdio's buffers. The newline is a separate write, so
// another thread's output can fall between the two.
void plat_debug_output(const char *text) {
    plat_log_write(2, text, std::strlen(text));
    plat_log_write(2, "\n", 1);
}
