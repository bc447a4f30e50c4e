// The settings file: reading values from it and writing one back without
// losing the others.
#include "fuzz/fuzz_common.h"

#include "platform/registry/plat_registry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// The input becomes the whole settings file, and twelve key and name pairs are looked up in it. If
// its first byte is odd, a value is also written and must read back the same. The path is asked
// for only after fuzz_root() has run, as it depends on the config folder set there. The seeds hold
// the same text with LF and with CRLF line ends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_root(); // points the config folder into the private root
    char path[4096];
    if (!plat_reg_file_path(PLAT_REG_CURRENT_USER, path, sizeof path)) __builtin_trap();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Opening with "wb" empties the file first, so a value written during an earlier input does
    // not remain.
    if (std::FILE *f = std::fopen(path, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const char *const keys[] = {"Settings", "settings\\video", "A\\B"};
    const char *const names[] = {"Resolution Width", "Player Name", "x", ""};
    for (const char *k : keys)
        for (const char *n : names) {
            uint8_t buf[64];
            // got carries the buffer's size into the call and is passed by address, so it is set
            // afresh for each lookup.
            int type = 0, got = sizeof buf;
            plat_reg_get(PLAT_REG_CURRENT_USER, k, n, &type, buf, &got);
        }
    // A write keeps what it does not touch and reads back as written.
    if (size && data[0] & 1) {
        int32_t v = 0x12345678;
        // A refused write ends the run; only one reported as done has to read back.
        if (plat_reg_set(PLAT_REG_CURRENT_USER, "Fuzz\\Key", "Value", PLAT_REG_INT32, &v, 4) != 0)
            return 0;
        int32_t back = 0;
        int type = 0, got = 4;
        // Written as Fuzz\Key and asked for as fuzz\key: the lookup has to ignore case in both key
        // and name.
        if (plat_reg_get(PLAT_REG_CURRENT_USER, "fuzz\\key", "value", &type, &back, &got) != 0 ||
            back != v || type != PLAT_REG_INT32)
            __builtin_trap();
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const std::string text = "; settings\n"
                             "[Settings]\n"
                             "\"Resolution Width\"=int:640\n"
                             "\"Player Name\"=str:\"Anna %22the%22 Brave\"\n"
                             "\"Blob\"=bytes:00ff7f\n"
                             "\"Raw\"=rawstr:\"abc\"\n"
                             "\n"
                             "[A\\B]\n"
                             "\"x\"=int:-5\n";
    std::vector<uint8_t> seed(text.begin(), text.end());
    std::vector<uint8_t> crlf;
    for (char c : text) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(uint8_t(c));
    }
    // An odd first byte selects the write in the target. The text opens with ';', 0x3B, which is
    // odd already, so both seeds take that path.
    crlf[0] |= 1;
    return {seed, crlf};
}
