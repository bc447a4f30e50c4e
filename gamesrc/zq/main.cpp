// Program entry: the process set-up, then the program body.
#include "gamesrc/zq/zq.h"

#include "platform/os/plat_sysinfo.h"

int main(int, char **) {
    plat_process_init();
    return zq_main();
}
