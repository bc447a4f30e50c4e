// make_pack OUT.ypp [FILE...]: packs the files under their bare names, in the
// order given. With no files it writes an empty pack.
#include "tools/pack_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_pack OUT.ypp [FILE...]\n");
        return 2;
    }
    std::vector<pack_item> items;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "make_pack: cannot read %s\n", argv[i]);
            return 1;
        }
        std::string path = argv[i];
        size_t slash = path.find_last_of("/\\");
        pack_item it;
        it.name = slash == std::string::npos ? path : path.substr(slash + 1);
        it.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        items.push_back(std::move(it));
    }
    std::string error;
    if (!pack_write(argv[1], items, &error)) {
        std::fprintf(stderr, "make_pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
