// The players' bodies and teams as a server hears them from a player and a
// client hears them from the server (entity_create, respawn_request,
// suicide, fall_damage, team_change), each payload handed to its handler
// straight; and the characters table "pc_multi.tbl".
#include "fuzz_common.h"
#include "gamesrc/multi/multi.h"
#include "gamesrc/multi/multi_entity.h"
#include "gamesrc/multi/multi_obj.h"
#include "gamesrc/multi/multi_team.h"
#include "gamesrc/player/player.h"
#include "gamesrc/zq/zq.h"
#include "tools/net_entity.h"
#include "tools/net_game.h"
#include "ysdk/parse/parse.h"

#include <string>

namespace {

const net_addr A{NET_LOOPBACK + 1, 5001};

struct world {
    world() {
        // No pictures: the characters' portraits are not what is read here.
        zq_dedicated = true;
        net_clock::install();
        net_endpoint_select(net_endpoint_create());
        bxnet_open(0);
    }
};

struct target {
    uint8_t type;
    multi_handler handler;
};
const target targets[] = {
    {MULTI_MSG_ENTITY_CREATE, multi_handle_entity_create},
    {MULTI_MSG_RESPAWN_REQUEST, multi_handle_respawn_request},
    {MULTI_MSG_SUICIDE, multi_handle_suicide},
    {MULTI_MSG_FALL_DAMAGE, multi_handle_fall_damage},
    {MULTI_MSG_TEAM_CHANGE, multi_handle_team_change},
};
constexpr int TARGETS = sizeof targets / sizeof targets[0];

enum : uint8_t { ROLE_SERVER = 0x1, ROLE_TABLE = 0x2 };

} // namespace

// Input: a role byte (bit 0 server, bit 1 the rest is a characters table),
// then records of {target byte, length byte, payload}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static world w;
    if (size < 1) return 0;
    if (data[0] & ROLE_TABLE) {
        std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        parse_ctx ctx;
        parse_open_string(ctx, text.c_str());
        multi_character_read_table(ctx);
        parse_close(ctx);
        multi_characters_clear();
        return 0;
    }
    const bool server = data[0] & ROLE_SERVER;
    multi_forget();
    player_delete_all();
    multi_set_in_netgame(true);
    multi_set_server(server);
    local_player = player_create(true);
    local_player->net->net_id = 2;
    local_player->net->state_step = MULTI_STATE_DONE;
    player *from = player_create(false);
    from->net->addr = A;
    from->net->net_id = 1;
    size_t i = 1;
    while (i + 2 <= size) {
        const target &t = targets[data[i] % TARGETS];
        size_t n = data[i + 1];
        i += 2;
        if (n > size - i) n = size - i;
        multi_reader r(data + i, static_cast<int>(n));
        i += n;
        multi_msg_in m{t.type, A, server ? from : nullptr, false};
        t.handler(r, m);
    }
    multi_forget();
    player_delete_all();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    auto seq = [](int role, std::vector<std::pair<uint8_t, net_bytes>> records) {
        std::vector<uint8_t> out{static_cast<uint8_t>(role)};
        for (auto &[which, payload] : records) {
            out.push_back(which);
            out.push_back(static_cast<uint8_t>(payload.size()));
            out.insert(out.end(), payload.begin(), payload.end());
        }
        return out;
    };
    entity_create_fields create;
    create.net_id = 1;
    create.weapon = 1;
    std::string table = fuzz_sample_table("pc_multi.tbl");
    std::vector<uint8_t> table_seed{ROLE_TABLE};
    table_seed.insert(table_seed.end(), table.begin(), table.end());
    return {
        seq(0, {{0, entity_create_payload(create)}, {4, team_change_payload(1, 1)}}),
        seq(ROLE_SERVER, {{1, respawn_request_payload(0, 1)},
                          {3, fall_damage_payload(12.5f)},
                          {2, {}},
                          {4, team_change_payload(1, 0)}}),
        table_seed,
    };
}
