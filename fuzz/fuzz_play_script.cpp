// Play scripts: the steps a test drives the program with.
#include "fuzz/fuzz_common.h"

#include "gamesrc/zq/play_script.h"
#include "tests/support/zq_probes.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    const bool ok = play_script_parse(reinterpret_cast<const char *>(data), size, &error);
    // A refused script always says why, and leaves nothing to run.
    if (!ok && (error.empty() || play_script_active())) __builtin_trap();
    play_script_reset();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    // The scripts the tests run, and one line of every kind.
    const std::filesystem::path dir = std::string(CINDRATH_SOURCE_DIR) + "/tests/play";
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".play") continue;
        std::ifstream in(e.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const char *every =
        "wait 3\nwait 1.5s\npress Spacebar\nrelease Pad 8\ntap Up Arrow\nmouse down right\n"
        "mouse up middle\nmouse click left\nmouse move -20 4\nmouse to 10 20\nclick 320 240\n"
        "wheel -2\nexpect hud Shotgun\nexpect console Initialized # note\n"
        "within 60 level dm01\nwithin 9 state gameplay\nexpect not hud x\nexpect pixel 1 2 3 4 5 "
        "6\nquit\n";
    seeds.emplace_back(every, every + std::strlen(every));
    return seeds;
}
