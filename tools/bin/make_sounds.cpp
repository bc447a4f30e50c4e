// make_sounds OUTDIR NAME...: synthesises each named sample sound into OUTDIR.
#include "tools/sounds/sample_sounds.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sounds OUTDIR NAME...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::string error;
        if (!sample_sound_write(argv[1], argv[i], &error)) {
            std::fprintf(stderr, "make_sounds: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
