// Interim program body: the first start-up steps that exist, then the
// window stays open until it is closed.
#include "platform/os/plat_sysinfo.h"
#include "platform/window/plat_window.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/os/os.h"

namespace {

cmdline_option opt_dedicated("-dedicated", "", true);
cmdline_option opt_window("-window", "", false);

} // namespace

int main(int, char **) {
    plat_process_init();
    cmdline_init();
    if (!opt_dedicated.found) {
        os_init("Tarnwell", "Cindrath Multiplayer Test", !opt_window.found);
        plat_window_show(640, 480, PLAT_WINDOW_WINDOWED);
        while (!os_quit_requested())
            os_sleep(20);
        os_close_window();
    }
    return 0;
}
