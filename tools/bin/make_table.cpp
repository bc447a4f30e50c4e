// make_table IN OUT: copies a text table with its line ends made CR LF.
#include "tools/table_writer.h"

#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_table IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_table: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (!table_write(argv[2], text, &error)) {
        std::fprintf(stderr, "make_table: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
