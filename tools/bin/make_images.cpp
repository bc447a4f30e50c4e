// make_images OUTDIR: writes the sample pictures and animations into OUTDIR and lists each
// file written on stdout.
#include "tools/images/image_writers.h"
#include "tools/images/sample_pictures.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_images OUTDIR\n");
        return 2;
    }
    std::vector<sample_picture> all = sample_pictures();
    for (sample_picture &p : sample_animations())
        all.push_back(p);
    for (const sample_picture &p : all) {
        std::string path = std::string(argv[1]) + "/" + p.name;
        if (!fixture_write_file(path, p.bytes)) {
            std::fprintf(stderr, "make_images: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
