// The server list files ("svrlist.adr", "favlist.adr") as the list screen
// reads them, then the view sorted every way.
#include "fuzz_common.h"
#include "gamesrc/multi_game/serverlist.h"
#include "tools/server_list_writer.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_root();
    // The first byte splits the input between the two files.
    size_t split = size ? (data[0] * size) / 256 : 0;
    const uint8_t *rest = size ? data + 1 : data;
    size_t n = size ? size - 1 : 0;
    if (split > n) split = n;
    // The helper keeps one file at a time: the favourites go beside it.
    std::FILE *f = std::fopen((fuzz_root() + "/favlist.adr").c_str(), "wb");
    if (!f) return 0;
    if (n - split) std::fwrite(rest + split, 1, n - split, f);
    std::fclose(f);
    fuzz_put_file("svrlist.adr", rest, split);
    // On the LAN a missing list asks nobody far away.
    static const bool lan = [] {
        serverlist_set_list_type(SERVERLIST_LAN);
        return true;
    }();
    (void)lan;
    serverlist_free();
    serverlist_favourites_free();
    serverlist_favourites_alloc();
    serverlist_read_files();
    for (int order = 0; order < SERVERLIST_SORTS; ++order)
        serverlist_set_sort(order);
    for (int filter = 0; filter <= SERVERLIST_FILTER_ALL; ++filter)
        serverlist_set_filter(filter);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    server_list_row a;
    a.address = 0x0A000005;
    a.name = "Arena";
    a.level = "dm01";
    a.type_text = "DM";
    a.players = 2;
    a.max_players = 8;
    a.ping = 40;
    a.flags = 3;
    server_list_row b = a;
    b.port = 27000;
    b.name = "";
    b.ping = -1;
    std::vector<uint8_t> list = server_list_bytes({a, b});
    std::vector<uint8_t> seed = {170};
    seed.insert(seed.end(), list.begin(), list.end());
    std::vector<uint8_t> favs = server_list_bytes({b});
    seed.insert(seed.end(), favs.begin(), favs.end());
    return {seed};
}
