#include "gamesrc/zq/zq.h"

#include "ysdk/os/cmdline.h"

// The switches the start-up itself needs; the game's full switch set
// builds on the same options.
namespace {

cmdline_option opt_dedicated("-dedicated", "run as a dedicated server", false);
cmdline_option opt_window("-window", "leave the task-switch keys alone", false);
cmdline_option opt_port("-port", "network port", true);

} // namespace

void zq_parse_cmdline() {
    cmdline_init();
    zq_dedicated = opt_dedicated.found;
    zq_hook_keys = !opt_window.found;
    if (opt_port.found && opt_port.get_string())
        zq_port = static_cast<uint16_t>(opt_port.get_int());
}
