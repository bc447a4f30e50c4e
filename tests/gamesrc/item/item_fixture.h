#pragma once

// Items for real on the weapons fixture: an items.tbl with health, armour, a
// power-up, weapons, ammunition, a plain key and an item nobody may take,
// the item module installed and read as the game starts it, and a box room
// as the level. The modules items call later (the HUD, the netgame, the
// player's items held) are fakes that record their calls; the game kind
// (single play, or a netgame server with or without weapons stay) is the
// test's.

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/gamewide/player_head.h"
#include "gamesrc/item/body_items.h"
#include "gamesrc/item/item.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/world_hooks.h"
#include "tests/gamesrc/entity/weapon_fixture.h"
#include "tests/support/stand_ins.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/timer/frametime.h"

class Items : public Weapons {
  protected:
    enum game_kind { SINGLE, SERVER, SERVER_WEAPONS_STAY };
    static inline std::vector<std::string> messages;
    static inline std::vector<std::string> sent; // netgame and power-up calls
    static inline std::set<int> held;            // item classes the player took

    static inline const char *const items_tbl = R"(#Items
$Class Name: "Medical Kit"
$HUD Msg Name: XSTR(-1, "Medical Kit")
$Pickup Msg Single: XSTR(-1, "Medical kit")
$Pickup Msg Multi: XSTR(-1, "Medical kit: %d health, 100% fresh %s")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 25
$Respawn Time: 30
$Flags: ()
$Class Name: "Suit Repair"
$HUD Msg Name: XSTR(-1, "Suit Repair")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 10
$Respawn Time: 30
$Flags: ()
$Class Name: "Multi Super Health"
$HUD Msg Name: XSTR(-1, "Super Health")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 30
$Respawn Time: 60
$Flags: ("spins_in_multi")
$Class Name: "Rifle"
$HUD Msg Name: XSTR(-1, "Rifle")
$Pickup Msg Single: XSTR(-1, "Rifle")
$Pickup Msg W&A Single: XSTR(-1, "A rifle round")
$Pickup Msg W&A Multi: XSTR(-1, "Rifle rounds: %d")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 30
$Respawn Time: 30
$Gives Weapon: "rifle"
$Flags: ()
$Class Name: "Rifle Ammo"
$HUD Msg Name: XSTR(-1, "Rifle Rounds")
$Pickup Msg Multi: XSTR(-1, "Rounds: %d")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 20
$Count Multi: 40
$Respawn Time: 30
$Ammo For: "rifle"
$Flags: ()
$Class Name: "Fuel"
$HUD Msg Name: XSTR(-1, "Fuel")
$Pickup Msg Multi: XSTR(-1, "Fuel: %d")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1000
$Respawn Time: 30
$Ammo For: "flamethrower"
$Flags: ()
$Class Name: "Remote Charge"
$HUD Msg Name: XSTR(-1, "Remote Charge")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 2
$Respawn Time: 30
$Gives Weapon: "remote charge"
$Flags: ()
$Class Name: "Machine Pistol"
$HUD Msg Name: XSTR(-1, "Machine Pistol")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 30
$Respawn Time: 30
$Gives Weapon: "machine pistol"
$Flags: ()
$Class Name: "Keycard"
$HUD Msg Name: XSTR(-1, "Keycard")
$Pickup Msg Single: XSTR(-1, "Keycard")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Ammo For: "no such gun"
$Flags: ()
$Class Name: "Crate"
$HUD Msg Name: XSTR(-1, "Crate")
$Y3D Filename: ""
$Y3D Type: "static"
$Count: 1
$Respawn Time: 0
$Flags: ("no_pickup")
#End
)";

    void choose_tables() override {
        Weapons::choose_tables();
        tables["items.tbl"] = items_tbl;
    }

    void SetUp() override {
        Weapons::SetUp();
        play(SINGLE);
        messages.clear();
        sent.clear();
        held.clear();
        install_item_fakes();
        item_install();
        body_items_install();
        item_init();
        use_level(sb_make_box_room({-20, 0, -20}, {20, 10, 20}));
        ::level.level_time = 0.0f;
    }
    void TearDown() override {
        item_hook = {};
        STAND_IN_SET(game_player_holds_item, nullptr);
        STAND_IN_SET(game_player_mark_item, nullptr);
        STAND_IN_SET(player_weapon_order_index, nullptr);
        game_hud_message = nullptr;
        obj_world = {};
        if (player_list == &body_player) player_list = nullptr;
        play(SINGLE);
        Weapons::TearDown();
    }

    static void play(game_kind game) {
        netgame_mode.in_netgame = netgame_mode.is_server = game != SINGLE;
        netgame.flags = game == SERVER_WEAPONS_STAY ? NETGAME_WEAPONS_STAY : 0u;
    }

    static void install_item_fakes() {
        item_hook = {};
        game_hud_message = [](const char *t, int) { messages.push_back(t); };
        item_hook.send_item_apply = [](int32_t, int32_t e, int w, int clip, int reserve) {
            sent.push_back("apply " + std::to_string(e >= 0) + " " + std::to_string(w) + " " +
                           std::to_string(clip) + " " + std::to_string(reserve));
        };
        item_hook.powerup_start = [](player *, int powerup, int ms) {
            sent.push_back("powerup " + std::to_string(powerup) + " " + std::to_string(ms));
        };
        STAND_IN_SET(game_player_holds_item,
                     [](const player *, int cls) { return held.count(cls) > 0; });
        STAND_IN_SET(game_player_mark_item, [](player *, int cls) { held.insert(cls); });
    }

    static int cls(const char *name) { return item_lookup_type(name); }

    // An item of the class at pos, with its class's count unless given.
    static item *drop(const char *name, const vector &pos = {0, 1, 0}, int count = -1,
                      int respawn_ms = 30000) {
        const int c = cls(name);
        const item_info *ci = item_class_get(c);
        return ci ? item_create(c, "", count < 0 ? ci->count_cur : count, -1, pos,
                                {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, respawn_ms, false, false)
                  : nullptr;
    }

    // The test player's body, of the gunner class, owning nothing.
    static entity *bare_body(const vector &pos = {0, 0, 0}) {
        entity *e = make("gunner", pos);
        if (!e) return nullptr;
        for (int w = 0; w < MAX_WEAPON_TYPES; ++w) {
            e->ai.has_weapon[w] = 0;
            e->ai.clip[w] = 0;
        }
        for (int &a : e->ai.ammo)
            a = 0;
        e->ai.weapon = e->ai.alt_weapon = -1;
        // Pickups find the player by its body on the list of players; a test
        // that made players of its own keeps its list.
        if (!player_list) {
            body_player.next = body_player.prev = &body_player;
            player_list = &body_player;
        }
        return player_body(e);
    }

    static bool visible(const item *it) { return !(it->flags & (OF_HIDDEN | OF_DEAD)); }
};
