// Prints a UDP port nobody holds now, for run_play.sh: a play run's game and
// server each take one, so no run depends on a fixed port.
#include "tests/support/free_port.h"

#include <cstdio>

int main() {
    const std::string port = free_udp_port();
    if (port == "0") return 1;
    std::printf("%s\n", port.c_str());
    return 0;
}
