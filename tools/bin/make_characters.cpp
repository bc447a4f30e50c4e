// make_characters OUTDIR: writes the sample character, its texture and its
// motions into OUTDIR.
#include "tools/characters/sample_figure.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_characters OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!figure_write(argv[1], &error)) {
        std::fprintf(stderr, "make_characters: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
