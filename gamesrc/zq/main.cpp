// Program entry: the process set-up and the main thread's crash report, then
// the program body.
#include "gamesrc/zq/zq.h"

#include "platform/os/plat_sysinfo.h"
#include "ysdk/os/crash.h"

int main(int, char **) {
    plat_process_init();
    crash_guard_this_thread("Cindrath Main Thread");
    return zq_main();
}
