// make_characters OUTDIR: writes the sample character and the sample
// first-person weapon, their textures and their motions into OUTDIR.
#include "tools/characters/sample_figure.h"
#include "tools/characters/sample_fpgun.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_characters OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!figure_write(argv[1], &error) || !fpgun_write(argv[1], &error)) {
        std::fprintf(stderr, "make_characters: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
