#pragma once

#include "platform/os/plat_sysinfo.h"

#include <cstddef>
#include <cstdint>

// Processor faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) on the thread that
// installed the guard reach its filter, after which the process still dies
// by the signal. Faults on other threads go straight to the system; the same
// signals sent by a process reach the filter on whichever thread takes them.
// Every helper here is async-signal-safe: no allocation, no locks, no stdio.

enum plat_crash_kind {
    PLAT_CRASH_UNKNOWN = 0,
    PLAT_CRASH_ACCESS_VIOLATION,
    PLAT_CRASH_STACK_OVERFLOW,
    PLAT_CRASH_MISALIGNED,
    PLAT_CRASH_IN_PAGE_ERROR,
    PLAT_CRASH_ILLEGAL_INSTRUCTION,
    PLAT_CRASH_PRIVILEGED_INSTRUCTION,
    PLAT_CRASH_INT_DIVIDE_BY_ZERO,
    PLAT_CRASH_INT_OVERFLOW,
    PLAT_CRASH_FLOAT_DIVIDE_BY_ZERO,
    PLAT_CRASH_FLOAT_OVERFLOW,
    PLAT_CRASH_FLOAT_UNDERFLOW,
    PLAT_CRASH_FLOAT_INEXACT,
    PLAT_CRASH_FLOAT_INVALID,
    PLAT_CRASH_SUBSCRIPT,
    PLAT_CRASH_BREAKPOINT,
};

struct plat_crash_info {
    plat_crash_kind kind;
    int signal;
    // A signal another process sent (kill): there was no fault, and the
    // sender is known instead.
    bool from_outside;
    int sender_pid;
    int sender_uid;
    bool on_guarded_thread;
    bool has_fault_address;
    bool write_access; // for an access violation
    uint64_t fault_address;
    // x86-64 registers (zero elsewhere).
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r8, r9, r10, r11, r12, r13, r14, r15, rip;
    uint32_t eflags;
    uint16_t cs, ss, fs, gs;
};

typedef void (*plat_crash_filter)(const plat_crash_info *info);
void plat_crash_install(plat_crash_filter filter);

// Copies n bytes when all of them are readable; false (nothing promised in
// dst) otherwise.
bool plat_safe_read(void *dst, const void *src, size_t n);
// Path of the file mapped at addr; false for addresses in no file.
bool plat_module_of(uint64_t addr, char *path, size_t size);
// End of the mapping that holds sp (the top of that stack); 0 when unknown.
uint64_t plat_stack_top(uint64_t sp);

struct plat_module {
    const char *path;
    uint64_t base;
    int64_t file_size; // 0 when the file cannot be read
    bool has_time;
    int64_t mtime; // seconds since the epoch
};
// Every file mapped into the process, once each, at its lowest address.
void plat_modules_each(void (*fn)(const plat_module *m, void *ctx), void *ctx);

// The local time of seconds since the epoch at the given offset from UTC,
// by arithmetic alone.
void plat_civil_time(int64_t seconds, int64_t utc_offset, plat_time *out);
// The local offset from UTC now. Not safe in a filter: take it beforehand.
int64_t plat_utc_offset_now();
// "SIGSEGV" and the like for the guarded signals, else null.
const char *plat_signal_name(int sig);

// Append-only, write-through log file; -1 when it cannot be opened.
int plat_log_open_append(const char *path);
void plat_log_write(int fd, const char *text, size_t n);
void plat_log_close(int fd);
void plat_debug_output(const char *text);
