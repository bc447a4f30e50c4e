#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Process start-up tuning; call first thing in main.
void plat_process_init();
// The running process's id; differs in a forked child.
int plat_process_id();
// Ends the process at once, running no exit handlers.
[[noreturn]] void plat_exit_immediately(int code);

// Bytes from the system's cryptographic random source, for secrets a peer
// must not guess; false when it gave none.
bool plat_secure_random(void *dst, size_t size);

// The calling user's login name; false (and "") when unknown.
bool plat_user_name(char *dst, size_t size);
int plat_processor_count();
// A number naming the processor architecture (8664 for x86-64).
int plat_processor_type();
uint64_t plat_physical_memory_bytes();

// Full path of the running executable; false when unknown.
bool plat_exe_path(char *dst, size_t size);
// The program's root folder, ending in '/': $CINDRATH_ROOT when set, else
// the executable's folder.
bool plat_root_dir(char *dst, size_t size);

// The process's arguments after the program name, joined by blanks; an
// argument holding blanks or tabs is put in double quotes.
std::string plat_command_line();
std::string plat_join_arguments(int argc, const char *const *argv);

struct plat_time {
    int year, month, day, hour, minute, second; // month 1-12
};
void plat_local_time(plat_time *out);
void plat_local_time_of(int64_t seconds, plat_time *out);
// Seconds since the epoch.
int64_t plat_time_seconds();
