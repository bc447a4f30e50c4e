#include "ysdk/os/error.h"

#include "platform/os/plat_msgbox.h"
#include "platform/os/plat_sysinfo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

char message_text[1024];

namespace {
std::atomic<bool> exiting{false};
error_fatal_hook fatal_hook = nullptr;
} // namespace

void error_set_fatal_hook(error_fatal_hook hook) {
    fatal_hook = hook;
}

void error_fatal(const char *source_file, int line, const char *text) {
    if (fatal_hook) fatal_hook(text);
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "Error: %s\nFile: %s - Line: %d\n\n"
                  "A critical error has occurred and the program cannot continue.\n"
                  "Press OK to exit the program\n",
                  text, source_file, line);
    plat_message_box("Error!", buf);
    // A second fatal error from an exit handler (or another thread) must not
    // run the exit handlers again.
    if (exiting.exchange(true)) plat_exit_immediately(1);
    std::exit(1);
}

void debug_output(const char *, ...) {}

void debug_output_flush() {}
