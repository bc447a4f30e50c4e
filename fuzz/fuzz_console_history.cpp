// The console's saved history.
#include "fuzz/fuzz_common.h"

#include "ysdk/console/console.h"
#include "ysdk/yfile/yfile.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_put_file("console_history", data, size);
    console_load_history();
    // Asks for each age from 0 up and skips null entries. A line of CONSOLE_HISTORY_LEN characters
    // or more would leave no room for its terminator within that length, so it traps and the
    // fuzzer reports the input.
    for (int age = 0; age < CONSOLE_HISTORY_ENTRIES; age++)
        if (const char *line = console_history_entry(age))
            if (std::strlen(line) >= CONSOLE_HISTORY_LEN) __builtin_trap();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // The saved form: newest index, then each entry as a length and bytes.
    std::vector<std::vector<uint8_t>> seeds;
    fuzz_root();
    yfile_shutdown();
    yfile_init(fuzz_root().c_str(), false);
    for (int n : {0, 3, 8}) {
        yfile f;
        if (yfile_open(f, "seed_history", YFILE_WRITE, YFILE_ANY_PATH_TYPE) != YFILE_OK) break;
        // The index of the newest entry: 2 for three entries, and -1 for an empty history.
        yfile_write_int(f, n - 1);
        for (int i = 0; i < n; i++) {
            std::string line = "say entry " + std::to_string(i);
            yfile_write_string(f, line.c_str(), int(line.size()));
        }
        // Closed before fopen reads the file back, so that everything written has reached it.
        yfile_close(f);
        std::vector<uint8_t> bytes;
        if (std::FILE *in = std::fopen((fuzz_root() + "/seed_history").c_str(), "rb")) {
            int c;
            while ((c = std::fgetc(in)) != EOF)
                bytes.push_back(uint8_t(c));
            std::fclose(in);
        }
        seeds.push_back(bytes);
    }
    return seeds;
}
