// make_level OUTDIR: writes the sample level (also as the new-game level), the
// campaign's second level, the
// deathmatch and capture-the-flag levels made from the first and the textures
// they name into OUTDIR.
#include "tools/images/image_writers.h"
#include "tools/level_writer.h"
#include "tools/levels/sample_level.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_level OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::string error;
    // The first level, also under the name a new game starts.
    for (const char *name : {SAMPLE_LEVEL_NAME, SAMPLE_NEW_GAME_LEVEL_NAME}) {
        if (!zql_write(dir + "/" + name, sample_level_describe(), &error)) {
            std::fprintf(stderr, "make_level: %s\n", error.c_str());
            return 1;
        }
    }
    if (!zql_write(dir + "/" + SAMPLE_LEVEL2_NAME, sample_level2_describe(), &error)) {
        std::fprintf(stderr, "make_level: %s\n", error.c_str());
        return 1;
    }
    for (int n = 0; n < 2; ++n) {
        if (!zql_write(dir + "/" + SAMPLE_DM_LEVEL_NAMES[n], sample_dm_level_describe(n), &error)) {
            std::fprintf(stderr, "make_level: %s\n", error.c_str());
            return 1;
        }
    }
    if (!zql_write(dir + "/" + SAMPLE_CTF_LEVEL_NAME, sample_ctf_level_describe(), &error)) {
        std::fprintf(stderr, "make_level: %s\n", error.c_str());
        return 1;
    }
    for (const sample_picture &p : sample_level_textures()) {
        if (!fixture_write_file(dir + "/" + p.name, p.bytes)) {
            std::fprintf(stderr, "make_level: cannot write %s\n", p.name.c_str());
            return 1;
        }
    }
    return 0;
}
