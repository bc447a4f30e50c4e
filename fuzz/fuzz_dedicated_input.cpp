// Bytes typed into a dedicated server's console on its standard input:
// escape sequences, control characters, overlong lines and the commands
// they make.
#include "ysdk/console/console.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

std::vector<std::vector<uint8_t>> fuzz_seeds();

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const char *const typed[] = {
        "help\n",
        "he\x1b[Alp\r\nhelp kick\n",
        "\x1b[1;5C\x1bOP\x1b]0;title\x07\x1b\\x\x7f\x7fhelp\n",
        "? \"quoted words\" 0x1F -2.5 , + -\n",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char *t : typed)
        seeds.emplace_back(t, t + std::strlen(t));
    seeds.emplace_back(600, 'x');
    seeds.back().push_back('\n');
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        // The echo and the commands' output go nowhere.
        int null_out = open("/dev/null", O_WRONLY);
        if (null_out >= 0) dup2(null_out, STDOUT_FILENO);
        console_init(false);
    }
    // A pipe holds 64 KiB; its writing end stays open while the console
    // reads, so the input never looks ended.
    int fds[2];
    if (pipe(fds) != 0) return 0;
    size_t n = size < 60000 ? size : 60000;
    if (write(fds[1], data, n) != static_cast<ssize_t>(n)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    for (int frame = 0; frame < 3; ++frame)
        console_process(true);
    close(fds[1]);
    return 0;
}
