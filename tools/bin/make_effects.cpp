// make_effects OUTDIR: writes the sample effects and their textures into OUTDIR.
#include "tools/effects/sample_effects.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_effects OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!sample_effects_write(argv[1], &error)) {
        std::fprintf(stderr, "make_effects: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
