// make_meshes OUTDIR: writes the sample meshes and their textures into OUTDIR.
#include "tools/meshes/sample_meshes.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_meshes OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!sample_meshes_write(argv[1], &error)) {
        std::fprintf(stderr, "make_meshes: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
