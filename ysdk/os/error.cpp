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
bool boxes = true;
} // namespace

void error_use_message_box(bool on) {
    boxes = on;
}

void error_set_fatal_hook(error_fatal_hook hook) {
    fatal_hook = hook;
}

void error_fatal(const char *source_file, int line, const char *text) {
    if (fatal_hook) fatal_hook(text);
    // Without a box (a dedicated server, no display) there is no OK to press.
    const bool box = boxes && plat_display_available();
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "Error: %s\nFile: %s - Line: %d\n\n"
                  "A critical error has occurred and the program cannot continue.\n%s",
                  text, source_file, line, box ? "Press OK to exit the program\n" : "");
    if (box) {
        plat_message_box("Error!", buf);
    } else {
        std::fprintf(stderr, "Error!\n%s", buf);
        std::fflush(stderr);
    }
    // A second fatal error from an exit handler (or another thread) must not
    // run the exit handlers again.
    if (exiting.exchange(true)) plat_exit_immediately(1);
    std::exit(1);
}

void debug_output(const char *, ...) {}

void debug_output_flush() {}
