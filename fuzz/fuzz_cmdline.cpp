// The command line: splitting, switch lookup and the game's reading of the
// switches it found.
#include "fuzz/fuzz_common.h"

#include "gamesrc/zq/switches.h"
#include "ysdk/os/cmdline.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    // Cuts the input at its first zero byte, so that the string's length agrees with what a C
    // string reader sees: "-a", a zero and "-b" become just "-a".
    text.resize(std::strlen(text.c_str()));
    // Hands over the string's own writable buffer. text lives until the function returns, so it
    // outlasts both the reading of the switches and the shutdown.
    cmdline_parse(text.data(), true);
    zq_read_switches();
    cmdline_shutdown();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const char *const lines[] = {
        "cindrath.exe -dedicated server.cfg -port 7756",
        "cindrath -level quarry01 -d3d1024 -vsync -window",
        "\"C:\\games\\cindrath.exe\" -startpos 1,10.5;0,3;1,-2 -startdir 1,0;1,0;0,1",
        "x -timedemo demo1 -frameratetest lvl -trackerip 127.0.0.1 -notracker -multilog",
        "x -servercfg a.cfg -directsound3d -a3d -a3d2 -eax -nosound -voodoo -voodoo3 -mod m",
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const char *l : lines)
        seeds.emplace_back(l, l + std::strlen(l));
    return seeds;
}
