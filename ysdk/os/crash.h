#pragma once

#include "platform/os/plat_crash.h"

#include <cstdint>

// Appends a report of a processor fault to errorlog.txt in the program's
// root folder, once per run. Returns 0: the system's own handling follows.
int crash_write_report(const plat_crash_info *info, const char *thread_name);

// Guards the calling thread: its faults are reported under thread_name.
// Gathers the machine facts of the report now, while it is safe to.
void crash_guard_this_thread(const char *thread_name);

// The report's name for an exception code; "Unknown exception type" for
// codes outside the table.
const char *crash_exception_text(uint32_t code);
// The exception code that stands for a fault kind (0 for none).
uint32_t crash_exception_code(plat_crash_kind kind);
