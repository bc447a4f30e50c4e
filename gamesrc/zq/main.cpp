// Interim program body: the first start-up steps that exist, then the
// window stays open until it is closed.
#include "platform/os/plat_sysinfo.h"
#include "platform/window/plat_window.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/crash.h"
#include "ysdk/os/os.h"
#include "ysdk/os/registry.h"

namespace {

cmdline_option opt_dedicated("-dedicated", "", true);
cmdline_option opt_window("-window", "", false);

int zq_main() {
    cmdline_init();
    reg_set_base_key("Tarnwell", "Cindrath Multiplayer Test");
    if (opt_dedicated.found) return 0;
    os_init("Tarnwell", "Cindrath Multiplayer Test", !opt_window.found);
    if (!os_get_hwnd()) return 0; // no display: nothing to keep open
    plat_window_show(640, 480, PLAT_WINDOW_WINDOWED);
    while (!os_quit_requested())
        os_sleep(20);
    os_close_window();
    return 0;
}

} // namespace

int main(int, char **) {
    plat_process_init();
    crash_guard_this_thread("Cindrath Main Thread");
    return zq_main();
}
