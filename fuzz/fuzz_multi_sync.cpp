// Object updates, shots, reloads, weapon requests, deaths and damage as a
// server hears them from a player and as a client hears them from the
// server, and the destroyed world a joining client hears of (craters, glass
// bits, remote charges, clutter, items), each payload handed to its handler
// straight.
#include "fuzz_common.h"
#include "fuzz_multi_handlers.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_obj.h"
#include "gamesrc/multi_game/multi_weapon.h"
#include "gamesrc/multi_game/multi_world.h"
#include "gamesrc/multi_game/net_motion.h"
#include "gamesrc/player/player.h"
#include "tools/net_game.h"
#include "tools/net_world.h"

#include <bit>

namespace {

// Maps record target bytes to message handlers and leaves the session, the joined player and the
// record loop to fuzz_multi_handlers. A record's target byte, modulo the 17 entries, is an index
// into this table. The seeds name entries by position: seq counts from the top, world from the
// ninth entry. Inserting or moving an entry therefore sends the seeds' payloads to other handlers
// unless their numbers change too.
const fuzz_handler_target targets[] = {
    {MULTI_MSG_OBJ_UPDATE, multi_handle_obj_update},
    {MULTI_MSG_WEAPON_FIRE, multi_handle_weapon_fire},
    {MULTI_MSG_RELOAD, multi_handle_reload},
    {MULTI_MSG_RELOAD_REQUEST, multi_handle_reload_request},
    {MULTI_MSG_SELECT_WEAPON_REQUEST, multi_handle_select_weapon_request},
    {MULTI_MSG_REMOTE_CHARGE_KILL, multi_handle_remote_charge_kill},
    {MULTI_MSG_OBJ_KILL, multi_handle_obj_kill},
    {MULTI_MSG_OBJ_DAMAGE, multi_handle_obj_damage},
    {MULTI_MSG_BOOLEAN, multi_handle_boolean},
    {MULTI_MSG_PREGAME_BOOLEAN, multi_handle_pregame_boolean},
    {MULTI_MSG_PREGAME_GLASS, multi_handle_pregame_glass},
    {MULTI_MSG_PREGAME_REMOTE_CHARGE, multi_handle_pregame_remote_charge},
    {MULTI_MSG_CLUTTER_UPDATE, multi_handle_clutter_update},
    {MULTI_MSG_CLUTTER_KILL, multi_handle_clutter_kill},
    {MULTI_MSG_ITEM_CREATE, multi_handle_item_create},
    {MULTI_MSG_ITEM_APPLY, multi_handle_item_apply},
    {MULTI_MSG_RESPAWN, multi_handle_respawn},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The handlers see these messages marked as not reliable, and with no setup the player has
    // just its address and net id 1 assigned.
    return fuzz_multi_handlers(data, size, targets, sizeof targets / sizeof targets[0], false,
                               nullptr);
}

std::vector<std::vector<uint8_t>> fuzz_seeds() {
    // The writers are passed by pointer and copied from here, so they need to live only until the
    // call returns.
    auto seq = [](int role, std::vector<std::pair<uint8_t, multi_writer *>> records) {
        std::vector<uint8_t> out{static_cast<uint8_t>(role)};
        for (auto &[which, w] : records) {
            out.push_back(which);
            // Handlers get the payload without its header, so the header is left out of both
            // length and bytes. The length is one byte: a payload of 256 would be recorded as 0
            // and its bytes read as further records.
            out.push_back(static_cast<uint8_t>(w->size() - MULTI_HEADER_SIZE));
            out.insert(out.end(), w->data() + MULTI_HEADER_SIZE, w->data() + w->size());
        }
        return out;
    };
    // Shared by the server and client seeds, so both roles start from the same object update.
    multi_writer update(MULTI_MSG_OBJ_UPDATE);
    update.u32(0);
    update.u8(0xFF);
    multi_pos_block b;
    b.pos = {1, 2, 3};
    b.velocity = {0, 0, -5};
    multi_pos_block_write(update, b);
    update.u8(3);
    update.u8(2), update.u8(1), update.u16(500);
    update.u16(7);
    update.u8(1);
    update.u8(100), update.u8(50), update.u8(4);
    // The end marker stands where a further object's leading word would, closing the list after
    // one object.
    update.u32(MULTI_OBJ_END);
    // The longer form of a shot, used in the server seed; the client seed takes the three-byte
    // relayed one below.
    multi_writer shot(MULTI_MSG_WEAPON_FIRE);
    shot.u8(1), shot.u8(FIRE_VIEW_TIMES);
    shot.f32(0), shot.f32(1), shot.f32(0);
    shot.i16(0), shot.i16(0), shot.i16(32767);
    shot.u32(1);
    shot.u8(1), shot.u8(2), shot.u16(900);
    multi_writer relayed(MULTI_MSG_WEAPON_FIRE);
    relayed.u8(1), relayed.u8(FIRE_SHORT), relayed.u8(1);
    multi_writer reload(MULTI_MSG_RELOAD);
    reload.u32(5), reload.u32(1), reload.u32(30), reload.u32(7);
    multi_writer kill(MULTI_MSG_OBJ_KILL);
    kill.u32(5), kill.f32(-1), kill.u8(1), kill.u8(2), kill.i16(3);
    // The world's messages, to a client, from the tools' writers.
    auto world = [](std::vector<std::pair<uint8_t, net_bytes>> records) {
        std::vector<uint8_t> out{0};
        for (auto &[which, p] : records) {
            // Numbers here start at MULTI_MSG_BOOLEAN, entry 8: record 6 becomes target 14, the
            // item creation, and record 8 becomes 16, the respawn.
            out.push_back(static_cast<uint8_t>(8 + which));
            out.push_back(static_cast<uint8_t>(p.size()));
            out.insert(out.end(), p.begin(), p.end());
        }
        return out;
    };
    crater_words c{};
    // The words carry raw float bits, so 1.0f is stored as 0x3F800000; assigning the float itself
    // would convert it to the integer 1. Words not set here stay zero.
    c[5] = c[9] = c[13] = std::bit_cast<uint32_t>(1.0f);
    c[15] = std::bit_cast<uint32_t>(1.5f);
    // Fields not assigned keep the defaults of item_create_fields.
    item_create_fields item;
    item.name = "shotgun";
    item.shown = 'h';
    return {
        seq(1, {{0, &update}, {1, &shot}}),
        seq(0, {{0, &update}, {1, &relayed}, {2, &reload}, {6, &kill}}),
        world({{0, boolean_payload(c)}, {1, pregame_boolean_payload(c)}}),
        world({{2, pregame_glass_payload({true, false, true})},
               {3, pregame_remote_charge_payload({remote_charge_record{}})},
               {4, clutter_update_payload(10, {0xF7, 0x01})},
               {5, clutter_kill_payload(7, 1)}}),
        world({{6, item_create_payload(item)},
               {7, item_apply_payload(0, 3, 1, 8, 20)},
               {8, respawn_payload(0)}}),
    };
}
