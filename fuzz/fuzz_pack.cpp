// Packs: mounting, lookups and reading every entry back.
#include "fuzz/fuzz_common.h"

#include "tools/pack_writer.h"
#include "ysdk/yfile/packfile.h"
#include "ysdk/yfile/yfile.h"

#include <cstdlib>
#include <string>

// The input is mounted as a pack, and its entries are opened by name through the ordinary file
// layer, not read from the pack's bytes directly. A lookup by name and a listing by extension
// follow, whatever the reads gave. The seeds are packs made by the pack writer, from a single
// entry up to forty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_put_file("maps.ypp", data, size);
    packfile_add("maps.ypp");
    const packfile *p = packfile_get(0);
    if (!p) return 0;
    std::vector<char> buf;
    // At most 64 entries are read, which bounds the time one input can take however many it
    // declares.
    for (int i = 0; i < p->file_count && i < 64; i++) {
        std::string name = p->entries[i].name;
        yfile f;
        if (yfile_open(f, name.c_str(), YFILE_READ, YFILE_ANY_PATH_TYPE) != YFILE_OK) continue;
        int n = yfile_get_slot(f)->size;
        // The extra byte keeps the buffer from being empty: a size of 0 gives 1 byte, and 3000
        // gives 3001.
        buf.resize(size_t(n > 0 ? n : 0) + 1);
        yfile_read(f, buf.data(), n, 0);
        yfile_close(f);
    }
    int found_size, offset;
    packfile_find_in_pack("maps.ypp", "a.tbl", &found_size, &offset);
    char *list = nullptr;
    int count = 0;
    packfile_list_files("tbl,tga", &list, &count, nullptr);
    std::free(list);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<std::vector<uint8_t>> seeds;
    auto item = [](const char *name, size_t n, char fill) {
        return pack_item{name, std::vector<uint8_t>(n, uint8_t(fill))};
    };
    std::vector<std::vector<pack_item>> packs = {
        {item("a.tbl", 10, 'a')},
        {item("a.tbl", 3000, 'a'), item("empty.tga", 0, 0), item("b.tga", 5, 'b')},
    };
    // Forty one-byte entries, f0.tbl to f39.tbl.
    std::vector<pack_item> many;
    for (int i = 0; i < 40; i++)
        many.push_back(item(("f" + std::to_string(i) + ".tbl").c_str(), 1, 'x'));
    packs.push_back(many);
    for (const auto &items : packs) {
        std::vector<uint8_t> bytes;
        if (pack_build(items, bytes)) seeds.push_back(bytes);
    }
    return seeds;
}
