// Game-info answers (the server list's pings) as a client hears them from
// strangers on the LAN, taken by the join module and handed to the list.
#include "fuzz_common.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/multi_net/multi_msg.h"
#include "tools/net_loopback.h"
#include "ysdk/yfile/yfile.h"

#include <cstdint>
#include <vector>

namespace {

struct world {
    world() {
        // The list writes its files at exit: into a root of its own, not the
        // folder the target runs in.
        yfile_init(fuzz_root().c_str(), false);
        net_clock::install();
        net_endpoint_select(net_endpoint_create());
        bxnet_open(0);
        serverlist_set_list_type(SERVERLIST_LAN);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Set up once; it has nothing to undo at exit.
    static const world w;
    (void)w;
    if (serverlist_count() > 400) serverlist_alloc(SERVERLIST_SPARE);
    // The first two bytes pick the sender's port; the rest is the payload.
    uint16_t port = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 7755;
    const uint8_t *payload = size >= 2 ? data + 2 : data;
    int n = static_cast<int>(size >= 2 ? size - 2 : size);
    multi_reader r(payload, n);
    multi_msg_in m{MULTI_MSG_GAME_INFO, {NET_LOOPBACK + 9, port}, nullptr, false};
    multi_handle_game_info(r, m);
    net_clock::advance(3);
    serverlist_ping_frame();
    serverlist_set_sort(static_cast<int>(size % SERVERLIST_SORTS));
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    std::vector<uint8_t> seed = {0x4B, 0x1E, 13};
    for (char c : std::string("Arena"))
        seed.push_back(static_cast<uint8_t>(c));
    seed.insert(seed.end(), {0, 1, 3, 8});
    for (char c : std::string("The Pit"))
        seed.push_back(static_cast<uint8_t>(c));
    seed.insert(seed.end(), {0, 0, 5});
    return {seed};
}
