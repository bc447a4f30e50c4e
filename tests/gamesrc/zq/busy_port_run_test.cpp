// The game started on a UDP port that another program holds: a player's game
// goes on starting, and its console says why network games are off.
#include "tests/support/program_child.h"
#include "tests/support/free_port.h"
#include "ysdk/console/console.h"
#include "ysdk/os/cmdline.h"

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

using namespace program_child;

std::string port;

void trace(const char *step) {
    // The modules start after the network; the console holds what it said.
    if (std::string(step) != "menu_init") return;
    const std::string want =
        "UDP port " + port + " cannot be opened (Address already in use); network games are off.";
    for (int age = 0; const char *line = console_ring_line(age, nullptr); ++age)
        if (want == line) end_child("");
    end_child("not on the console: " + want + "\n");
}

[[noreturn]] void run_game(const std::string &root) {
    port = free_udp_port();
    int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    if (bind(held, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
        end_child("the test could not take port " + port + "\n");
    std::string line = "-port " + port;
    cmdline_parse(line.data(), false);
    run_program(root, 640, 480, trace);
    end_child("the start-up ended before the modules started\n");
}

} // namespace

TEST(BusyPort, TheGameSaysSoOnItsConsoleAndStartsOn) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_busy_port", run_game);
}
