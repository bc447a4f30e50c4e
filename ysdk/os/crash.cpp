/*
 * Writes a one-time text report of a crash to a log file. crash_guard_this_thread collects the
 * machine facts and installs a filter; on a fault the filter passes the crash details to
 * crash_write_report. That function sends text through a small buffered writer: a headline,
 * registers, code bytes, a stack dump and the module list. The facts, the guarded thread's name
 * and the written flag are static and shared by the whole process.
 */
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

// Each text carries its own article because the report places it straight after "caused".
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

// Indexed by the numeric value of plat_crash_kind, so the order here has to follow that
// enumeration.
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

// Exchanged at the start of a report, so a second fault, be it on another thread or raised by the
// report itself, returns at once instead of writing again.
std::atomic<bool> report_written{false};

// Facts gathered before any crash: looking them up inside a signal handler
// is not safe.
struct machine_facts {
    bool ready;
    char exe[1024];
    char program[256]; // the executable's name without folder or extension
    char log_path[1200];
    char user[256];
    int processors;
    int processor_type;
    uint64_t memory;
    int64_t utc_offset;
} facts;

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Copies src into dst[size], cut to fit.
void copy_text(char *dst, size_t size, const char *src) {
    size_t n = std::strlen(src);
    if (n >= size) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void gather_facts() {
    if (!plat_exe_path(facts.exe, sizeof facts.exe))
        copy_text(facts.exe, sizeof facts.exe, "Unknown");
    copy_text(facts.program, sizeof facts.program, base_name(facts.exe));
    // Only the last dot counts: "/opt/game.bin.x86" becomes "game.bin".
    if (char *dot = std::strrchr(facts.program, '.')) *dot = 0;
    char root[1024];
    if (!plat_root_dir(root, sizeof root)) root[0] = 0;
    // Nothing is put between folder and file name, so the root has to bring its own trailing
    // slash; when it is unknown, the log lands in the current directory.
    std::snprintf(facts.log_path, sizeof facts.log_path, "%serrorlog.txt", root);
    if (!plat_user_name(facts.user, sizeof facts.user))
        copy_text(facts.user, sizeof facts.user, "Unknown");
    facts.processors = plat_processor_count();
    facts.processor_type = plat_processor_type();
    facts.memory = plat_physical_memory_bytes();
    facts.utc_offset = plat_utc_offset_now();
    // Set last, once the other facts are filled in.
    facts.ready = true;
}

// The report is built in fixed storage with its own number formatting: the
// crash path may call no printf, allocator or lock.
struct writer {
    int fd = -1;
    char line[1024];
    size_t used = 0;

    // Runs when the buffer is full and once more at the end of the report; text still in the
    // buffer is not in the log until then.
    void flush() {
        plat_log_write(fd, line, used);
        used = 0;
    }
    writer &s(const char *text) {
        for (; *text; ++text) {
            if (used == sizeof line) flush();
            line[used++] = *text;
        }
        return *this;
    }
    // Digits are built from the right end of the buffer and padded with zeros to width, so 5 at
    // width 2 gives "05". The sign comes after the padding and is not counted in the width; the k
    // > 1 limit keeps a place for it.
    writer &dec(int64_t v, int width = 0) {
        char out[24];
        int k = sizeof out - 1;
        out[k] = 0;
        // Negating as unsigned gives the right magnitude even for the smallest int64_t, whose
        // negation does not fit the signed type.
        uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            out[--k] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        while (int(sizeof out) - 1 - k < width && k > 1)
            out[--k] = '0';
        if (v < 0) out[--k] = '-';
        return s(out + k);
    }
    // Prints exactly width digits, at most 16, and drops higher ones: 0x1234 at width 2 gives
    // "34".
    writer &hex(uint64_t v, int width) {
        char out[17];
        static const char xd[] = "0123456789abcdef";
        for (int i = width - 1; i >= 0; --i, v >>= 4)
            out[i] = xd[v & 15];
        out[width] = 0;
        return s(out);
    }
    // Month/day/year with seconds at the two-second steps of the file-time form.
    writer &date(int64_t seconds) {
        plat_time t;
        plat_civil_time(seconds, facts.utc_offset, &t);
        dec(t.month).s("/").dec(t.day).s("/").dec(t.year).s(" ");
        // Clearing the lowest bit rounds down to an even second, so 37 prints as 36.
        return dec(t.hour, 2).s(":").dec(t.minute, 2).s(":").dec(t.second & ~1, 2);
    }
};

// Dumps up to 8192 bytes from sp upwards as 32-bit words, eight to a line: at most 2048 words on
// 256 lines. A known stack top below that limit ends the dump sooner.
void dump_stack(writer &w, uint64_t sp) {
    uint64_t top = plat_stack_top(sp);
    uint64_t end = sp + 8192;
    if (top && top < end) end = top;
    int count = 0;
    for (uint64_t addr = sp; addr + 4 <= end; addr += 4) {
        uint32_t value;
        // The stack pointer itself may be bad after a crash, so words are fetched through the
        // checked read, and the first failure ends the dump but not the report.
        if (!plat_safe_read(&value, reinterpret_cast<const void *>(addr), 4)) {
            w.s("Exception encountered during stack dump.\r\n");
            return;
        }
        if (count % 8 == 0) w.hex(addr, 16).s(": ");
        // A line also ends when no further whole word fits before end, so a short last line still
        // gets its line break.
        bool line_end = count % 8 == 7 || addr + 8 > end;
        w.hex(value, 8).s(line_end ? "\r\n" : " ");
        ++count;
    }
}

// Called back by plat_modules_each; ctx is the report's writer, so the lines join the same buffer
// in order.
void write_module(const plat_module *m, void *ctx) {
    auto *w = static_cast<writer *>(ctx);
    w->s(m->path).s(", loaded at 0x").hex(m->base, 16).s(" - ");
    w->dec(static_cast<int32_t>(m->file_size)).s(" bytes - ");
    w->hex(static_cast<uint32_t>(m->mtime), 8);
    if (m->has_time) w->s(" - file date is ").date(m->mtime);
    w->s("\r\n");
}

// Keeps the caller's pointer, not a copy, so the string must stay valid for as long as the guard
// is installed.
const char *guard_thread_name = "";

void guard_filter(const plat_crash_info *info) {
    crash_write_report(info, info->on_guarded_thread ? guard_thread_name : "another thread");
}

} // namespace

const char *crash_exception_text(uint32_t code) {
    for (const exception_name &e : exception_names)
        if (e.code == code) return e.text;
    return "Unknown exception type";
}

// A kind beyond the table gives 0, which crash_exception_text then turns into "Unknown exception
// type".
uint32_t crash_exception_code(plat_crash_kind kind) {
    size_t i = static_cast<size_t>(kind);
    return i < sizeof kind_codes / sizeof kind_codes[0] ? kind_codes[i] : 0;
}

int crash_write_report(const plat_crash_info *info, const char *thread_name) {
    if (report_written.exchange(true)) return 0;
    if (!facts.ready) gather_facts();

    writer w;
    w.fd = plat_log_open_append(facts.log_path);
    if (w.fd < 0) {
        plat_debug_output("Error creating exception report");
        return 0;
    }

    char module[1024];
    const char *module_name = "Unknown";
    // module_name points into the local buffer when the lookup succeeds; otherwise it keeps the
    // literal "Unknown".
    if (plat_module_of(info->rip, module, sizeof module)) module_name = base_name(module);

    w.s("\r\n\r\n\r\n\r\n");
    if (info->from_outside) {
        // Nothing faulted: another process sent the signal.
        const char *name = plat_signal_name(info->signal);
        w.s(facts.program).s(" was sent signal ").dec(info->signal);
        if (name) w.s(" (").s(name).s(")");
        w.s(" by process ").dec(info->sender_pid).s(" (user ").dec(info->sender_uid);
        w.s(") in module ").s(module_name).s(" at ");
    } else {
        // The kind becomes a code and the code a text: index 1 gives 0xC0000005, which reads
        // "caused an Access Violation".
        w.s(facts.program).s(" caused ").s(crash_exception_text(crash_exception_code(info->kind)));
        w.s(" in module ").s(module_name).s(" at ");
    }
    w.hex(info->cs, 4).s(":").hex(info->rip, 16).s(".\r\n");
    w.s("Exception handler called in ").s(thread_name).s(".\r\n");
    w.s("Error occurred at ").date(plat_time_seconds()).s(".\r\n");
    w.s(facts.exe).s(", run by ").s(facts.user).s(".\r\n");
    w.dec(facts.processors).s(" processor(s), type ").dec(facts.processor_type).s(".\r\n");
    // Rounds up to whole units of 1048576 bytes: one byte more than 8192 of them prints 8193.
    w.dec(static_cast<int64_t>((facts.memory + (1u << 20) - 1) >> 20))
        .s(" MBytes physical memory.\r\n");
    if (info->kind == PLAT_CRASH_ACCESS_VIOLATION && info->has_fault_address) {
        w.s(info->write_access ? "Write to" : "Read from").s(" location ");
        w.hex(info->fault_address, 16).s(" caused an access violation.\r\n");
    }

    w.s("\r\nRegisters:\r\n");
    w.s("RAX=").hex(info->rax, 16).s(" CS=").hex(info->cs, 4).s(" RIP=").hex(info->rip, 16);
    w.s(" EFLGS=").hex(info->eflags, 8).s("\r\n");
    w.s("RBX=").hex(info->rbx, 16).s(" SS=").hex(info->ss, 4).s(" RSP=").hex(info->rsp, 16);
    w.s(" RBP=").hex(info->rbp, 16).s("\r\n");
    w.s("RCX=")
        .hex(info->rcx, 16)
        .s(" RSI=")
        .hex(info->rsi, 16)
        .s(" FS=")
        .hex(info->fs, 4)
        .s("\r\n");
    w.s("RDX=")
        .hex(info->rdx, 16)
        .s(" RDI=")
        .hex(info->rdi, 16)
        .s(" GS=")
        .hex(info->gs, 4)
        .s("\r\n");
    w.s("R8=").hex(info->r8, 16).s(" R9=").hex(info->r9, 16).s(" R10=").hex(info->r10, 16);
    w.s(" R11=").hex(info->r11, 16).s("\r\n");
    w.s("R12=").hex(info->r12, 16).s(" R13=").hex(info->r13, 16).s(" R14=").hex(info->r14, 16);
    w.s(" R15=").hex(info->r15, 16).s("\r\n");

    w.s("Bytes at CS:RIP:\r\n");
    for (int i = 0; i < 16; ++i) {
        unsigned char b;
        if (plat_safe_read(&b, reinterpret_cast<const void *>(info->rip + i), 1))
            w.hex(b, 2).s(" ");
        else
            w.s("?? ");
    }

    w.s("\r\nStack dump:\r\n");
    dump_stack(w, info->rsp);

    w.s("\r\n\tModule list: names, addresses, sizes, time stamps and file times:\r\n");
    plat_modules_each(write_module, &w);
    // Sends the last partly filled buffer; without it the end of the module list would be missing
    // from the log.
    w.flush();
    plat_log_close(w.fd);
    return 0;
}

// The facts and the name are stored before the filter is installed, so a fault right after
// installation already finds both.
void crash_guard_this_thread(const char *thread_name) {
    gather_facts();
    guard_thread_name = thread_name;
    plat_crash_install(guard_filter);
}
