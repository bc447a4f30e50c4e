// The players' bodies and teams as a server hears them from a player and a
// client hears them from the server (entity_create, respawn_request,
// suicide, fall_damage, team_change), each payload handed to its handler
// straight; and the characters table "pc_multi.tbl".
#include "fuzz_common.h"
#include "fuzz_multi_handlers.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_rules/multi_team.h"
#include "gamesrc/player/player.h"
#include "gamesrc/zq/zq.h"
#include "tools/net_entity.h"
#include "tools/net_game.h"
#include "ysdk/parse/parse.h"

#include <string>

namespace {

const fuzz_handler_target targets[] = {
    {MULTI_MSG_ENTITY_CREATE, multi_handle_entity_create},
    {MULTI_MSG_RESPAWN_REQUEST, multi_handle_respawn_request},
    {MULTI_MSG_SUICIDE, multi_handle_suicide},
    {MULTI_MSG_FALL_DAMAGE, multi_handle_fall_damage},
    {MULTI_MSG_TEAM_CHANGE, multi_handle_team_change},
};
constexpr int TARGETS = sizeof targets / sizeof targets[0];

enum : uint8_t { ROLE_SERVER = 0x1, ROLE_TABLE = 0x2 };

// This machine's own player beside the one heard from, fully in the game.
void add_local_player(player *) {
    local_player = player_create(true);
    local_player->net->net_id = 2;
    local_player->net->state_step = MULTI_STATE_DONE;
}

} // namespace

// Input: a role byte (bit 0 server, bit 1 the rest is a characters table),
// then records of {target byte, length byte, payload}.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // No pictures: the characters' portraits are not what is read here.
    zq_dedicated = true;
    if (size < 1) return 0;
    if (data[0] & ROLE_TABLE) {
        std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        parse_ctx ctx;
        parse_open_string(ctx, text.c_str());
        multi_character_read_table(ctx);
        parse_close(ctx);
        entity_mp_characters_clear();
        return 0;
    }
    return fuzz_multi_handlers(data, size, targets, TARGETS, false, add_local_player);
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    const auto seq = fuzz_handler_seed;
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
