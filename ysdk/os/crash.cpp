#include "ysdk/os/crash.h"

#include "platform/os/plat_sysinfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct exception_name {
    uint32_t code;
    const char *text;
};

constexpr exception_name exception_names[] = {
    {0x40010005, "a Control-C"},
    {0x40010008, "a Control-Break"},
    {0x80000002, "a Datatype Misalignment"},
    {0x80000003, "a Breakpoint"},
    {0xC0000005, "an Access Violation"},
    {0xC0000006, "an In Page Error"},
    {0xC0000017, "a No Memory"},
    {0xC000001D, "an Illegal Instruction"},
    {0xC0000025, "a Noncontinuable Exception"},
    {0xC0000026, "an Invalid Disposition"},
    {0xC000008C, "a Array Bounds Exceeded"},
    {0xC000008D, "a Float Denormal Operand"},
    {0xC000008E, "a Float Divide by Zero"},
    {0xC000008F, "a Float Inexact Result"},
    {0xC0000090, "a Float Invalid Operation"},
    {0xC0000091, "a Float Overflow"},
    {0xC0000092, "a Float Stack Check"},
    {0xC0000093, "a Float Underflow"},
    {0xC0000094, "an Integer Divide by Zero"},
    {0xC0000095, "an Integer Overflow"},
    {0xC0000096, "a Privileged Instruction"},
    {0xC00000FD, "a Stack Overflow"},
    {0xC0000142, "a DLL Initialization Failed"},
    {0xE06D7363, "a Microsoft C++ Exception"},
};

constexpr uint32_t kind_codes[] = {
    0,          // unknown
    0xC0000005, // access violation
    0xC00000FD, // stack overflow
    0x80000002, // misaligned
    0xC0000006, // in-page error
    0xC000001D, // illegal instruction
    0xC0000096, // privileged instruction
    0xC0000094, // integer divide by zero
    0xC0000095, // integer overflow
    0xC000008E, // float divide by zero
    0xC0000091, // float overflow
    0xC0000093, // float underflow
    0xC000008F, // float inexact
    0xC0000090, // float invalid
    0xC000008C, // subscript out of range
    0x80000003, // breakpoint
};

std::atomic<bool> report_written{false};

// Facts gathered before any crash: looking them up inside a signal handler
// is not safe.
struct machine_facts {
    bool ready;
    char exe[1024];
    char root[1024];
    char user[256];
    int processors;
    int processor_type;
    uint64_t memory;
} facts;

void gather_facts() {
    if (!plat_exe_path(facts.exe, sizeof facts.exe))
        std::snprintf(facts.exe, sizeof facts.exe, "Unknown");
    if (!plat_root_dir(facts.root, sizeof facts.root)) facts.root[0] = 0;
    if (!plat_user_name(facts.user, sizeof facts.user))
        std::snprintf(facts.user, sizeof facts.user, "Unknown");
    facts.processors = plat_processor_count();
    facts.processor_type = plat_processor_type();
    facts.memory = plat_physical_memory_bytes();
    facts.ready = true;
}

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct writer {
    int fd;
    char line[2000];

    template <typename... A> void put(const char *fmt, A... args) {
        int n = std::snprintf(line, sizeof line, fmt, args...);
        if (n < 0) return;
        if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
        plat_log_write(fd, line, static_cast<size_t>(n));
    }
    void put(const char *text) { plat_log_write(fd, text, std::strlen(text)); }
};

// Month/day/year with seconds at the two-second steps of the file-time form.
void format_date(char *dst, size_t size, int64_t seconds) {
    plat_time t;
    plat_local_time_of(seconds, &t);
    std::snprintf(dst, size, "%d/%d/%d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second & ~1);
}

void dump_stack(writer &w, uint64_t sp) {
    uint64_t top = plat_stack_top(sp);
    uint64_t end = sp + 8192;
    if (top && top < end) end = top;
    char buf[1000];
    size_t used = 0;
    auto flush = [&] {
        plat_log_write(w.fd, buf, used);
        used = 0;
    };
    int count = 0;
    for (uint64_t addr = sp; addr + 4 <= end; addr += 4) {
        uint32_t value;
        if (!plat_safe_read(&value, reinterpret_cast<const void *>(addr), 4)) {
            flush();
            w.put("Exception encountered during stack dump.\r\n");
            return;
        }
        int n = 0;
        if (count % 8 == 0)
            n += std::snprintf(buf + used, sizeof buf - used,
                               "%016llx: ", static_cast<unsigned long long>(addr));
        bool line_end = count % 8 == 7 || addr + 8 > end;
        n += std::snprintf(buf + used + n, sizeof buf - used - n, "%08x%s", value,
                           line_end ? "\r\n" : " ");
        used += static_cast<size_t>(n);
        ++count;
        if (used > 950) flush();
    }
    flush();
}

void write_module(const plat_module *m, void *ctx) {
    auto *w = static_cast<writer *>(ctx);
    char date[64] = "";
    if (m->has_time) {
        char when[48];
        format_date(when, sizeof when, m->mtime);
        std::snprintf(date, sizeof date, " - file date is %s", when);
    }
    w->put("%s, loaded at 0x%016llx - %d bytes - %08x%s\r\n", m->path,
           static_cast<unsigned long long>(m->base), static_cast<int>(m->file_size),
           static_cast<unsigned>(m->mtime), date);
}

const char *guard_thread_name = "";

void guard_filter(const plat_crash_info *info) {
    crash_write_report(info, guard_thread_name);
}

} // namespace

const char *crash_exception_text(uint32_t code) {
    for (const exception_name &e : exception_names)
        if (e.code == code) return e.text;
    return "Unknown exception type";
}

uint32_t crash_exception_code(plat_crash_kind kind) {
    size_t i = static_cast<size_t>(kind);
    return i < sizeof kind_codes / sizeof kind_codes[0] ? kind_codes[i] : 0;
}

int crash_write_report(const plat_crash_info *info, const char *thread_name) {
    if (report_written.exchange(true)) return 0;
    if (!facts.ready) gather_facts();

    char program[sizeof facts.exe];
    std::snprintf(program, sizeof program, "%s", base_name(facts.exe));
    if (char *dot = std::strrchr(program, '.')) *dot = 0;
    char path[1200];
    std::snprintf(path, sizeof path, "%serrorlog.txt", facts.root);
    writer w{plat_log_open_append(path), {}};
    if (w.fd < 0) {
        plat_debug_output("Error creating exception report");
        return 0;
    }

    char module[1024];
    const char *module_name = "Unknown";
    if (plat_module_of(info->rip, module, sizeof module)) module_name = base_name(module);

    w.put("\r\n\r\n\r\n\r\n");
    w.put("%s caused %s in module %s at %04x:%016llx.\r\n", program,
          crash_exception_text(crash_exception_code(info->kind)), module_name, info->cs,
          static_cast<unsigned long long>(info->rip));
    w.put("Exception handler called in %s.\r\n", thread_name);

    char now[48];
    format_date(now, sizeof now, plat_time_seconds());
    w.put("Error occurred at %s.\r\n", now);
    w.put("%s, run by %s.\r\n", facts.exe, facts.user);
    w.put("%d processor(s), type %d.\r\n", facts.processors, facts.processor_type);
    w.put("%d MBytes physical memory.\r\n",
          static_cast<int>((facts.memory + (1u << 20) - 1) >> 20));
    if (info->kind == PLAT_CRASH_ACCESS_VIOLATION && info->has_fault_address)
        w.put("%s location %016llx caused an access violation.\r\n",
              info->write_access ? "Write to" : "Read from",
              static_cast<unsigned long long>(info->fault_address));

    w.put("\r\n");
    w.put("Registers:\r\n");
    auto x = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    w.put("RAX=%016llx CS=%04x RIP=%016llx EFLGS=%08x\r\n", x(info->rax), info->cs, x(info->rip),
          info->eflags);
    w.put("RBX=%016llx SS=%04x RSP=%016llx RBP=%016llx\r\n", x(info->rbx), info->ss, x(info->rsp),
          x(info->rbp));
    w.put("RCX=%016llx RSI=%016llx FS=%04x\r\n", x(info->rcx), x(info->rsi), info->fs);
    w.put("RDX=%016llx RDI=%016llx GS=%04x\r\n", x(info->rdx), x(info->rdi), info->gs);
    w.put("R8=%016llx R9=%016llx R10=%016llx R11=%016llx\r\n", x(info->r8), x(info->r9),
          x(info->r10), x(info->r11));
    w.put("R12=%016llx R13=%016llx R14=%016llx R15=%016llx\r\n", x(info->r12), x(info->r13),
          x(info->r14), x(info->r15));

    w.put("Bytes at CS:RIP:\r\n");
    for (int i = 0; i < 16; ++i) {
        unsigned char b;
        if (plat_safe_read(&b, reinterpret_cast<const void *>(info->rip + i), 1))
            w.put("%02x ", b);
        else
            w.put("?? ");
    }

    w.put("\r\nStack dump:\r\n");
    dump_stack(w, info->rsp);

    w.put("\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
    plat_modules_each(write_module, &w);
    plat_log_close(w.fd);
    return 0;
}

void crash_guard_this_thread(const char *thread_name) {
    gather_facts();
    guard_thread_name = thread_name;
    plat_crash_install(guard_filter);
}
