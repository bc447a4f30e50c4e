#pragma once

// The local player with a body for real: class tables with seven player
// weapons in the four categories, the "miner1" class on the sample figure,
// the object table with the real mesh handle, the entity and player hooks
// installed as the game does. Hooks of modules not built yet record their
// calls.

#include "gamesrc/entity/entity.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_hooks.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tools/characters/sample_figure.h"
#include "ysdk/ca/ca_anim.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/math/crt_rand.h"
#include "ysdk/timer/timestamp.h"

#include <cstdio>
#include <string>
#include <vector>

namespace player_fixture {

// A player weapon: its cycle and preference places, category and icon.
inline std::string weapon(const std::string &name, int cycle, int pref, const char *category,
                          int clip, int max_ammo, const char *ammo,
                          const std::string &flags = "(\"player_wep\")") {
    std::string w = entity_fixture::weapon(name, clip, max_ammo, flags, ammo);
    const size_t after_flags = w.find('\n', w.find("$Flags:")) + 1;
    w.insert(after_flags, "$Cycle Position: " + std::to_string(cycle) +
                              "\n$Pref Position: " + std::to_string(pref) +
                              "\n$Fine Aim Region Size: 0.65\n$Fine Aim Region Size SS: 0.8\n"
                              "$Weapon Type: \"" +
                              category + "\"\n$Weapon Icon: \"\"\n");
    return w;
}

constexpr int HANDGUN = 0, SHOTGUN = 1, DRILL = 2, RIFLE = 3, GRENADE = 4, RIOT_STICK = 5,
              ROCKETS = 6;

// Cycle order as the types; preference order rifle, shotgun, handgun,
// drill, grenade, stick, rockets.
inline std::string weapons() {
    return class_tables::weapons_tbl(
        weapon("12mm handgun", 0, 2, "semi-auto", 12, 96, "rounds",
               "(\"player_wep\" \"semi_automatic\")") +
        weapon("Shotgun", 1, 1, "close combat", 6, 40, "shells") +
        weapon("Drill", 2, 3, "heavy", 0, 100, "charge",
               "(\"player_wep\" \"drill\" \"continuous_fire\")") +
        weapon("Assault Rifle", 3, 0, "semi-auto", 30, 180, "rounds",
               "(\"player_wep\" \"alt_fire\")") +
        weapon("grenade", 4, 4, "explosive", 0, 10, "grenades") +
        weapon("Riot Stick", 5, 5, "close combat", 10, 10, "cells", "(\"player_wep\" \"melee\")") +
        weapon("Rocket Launcher", 6, 6, "explosive", 1, 5, "rockets"));
}

inline const char *const ammo_tbl = "#Ammo\n"
                                    "$Name: \"rounds\"\n$HUD Icon Filename: \"\"\n"
                                    "$Name: \"shells\"\n$HUD Icon Filename: \"\"\n"
                                    "$Name: \"charge\"\n$HUD Icon Filename: \"\"\n"
                                    "$Name: \"grenades\"\n$HUD Icon Filename: \"\"\n"
                                    "$Name: \"cells\"\n$HUD Icon Filename: \"\"\n"
                                    "$Name: \"rockets\"\n$HUD Icon Filename: \"\"\n"
                                    "#End\n";

inline std::string classes() {
    return class_tables::entity_tbl(entity_fixture::class_entry(
        "miner1", "figure.y3c", "run",
        "(\"walk\" \"holds_weapons\" \"swim\" \"mouselook\" \"humanoid\")", "100", "Assault Rifle",
        "", entity_fixture::figure_states));
}

} // namespace player_fixture

class PlayerWorld : public ClassTables {
  protected:
    static inline std::vector<std::string> calls;
    static inline std::vector<std::string> sounds;

    void SetUp() override {
        ClassTables::SetUp();
        ca_init();
        std::string error;
        ASSERT_TRUE(figure_write(root.path(), &error)) << error;
        tables["ammo.tbl"] = player_fixture::ammo_tbl;
        tables["weapons.tbl"] = player_fixture::weapons();
        tables["entity.tbl"] = player_fixture::classes();
        mount_and_read();
        reset_hooks();
        obj_mesh_use_ymesh();
        entity_install();
        player_install();
        install_recorders();
        obj_init();
        timestamp_clocks_reset();
        crt_srand(7);
        std::snprintf(game_default_player_weapon, sizeof game_default_player_weapon, "%s",
                      "12mm handgun");
        player_module_init(false);
        calls.clear();
        sounds.clear();
    }
    void TearDown() override {
        player_delete_all();
        obj_close();
        reset_hooks();
        player_sound_trace = nullptr;
        ymesh_shutdown();
        ClassTables::TearDown();
    }
    static void reset_hooks() {
        Entities::reset_hooks();
        player_hook = {};
        script_services = {};
    }
    static void call(const std::string &what) { calls.push_back(what); }
    static void install_recorders() {
        player_sound_trace = [](const char *s) { sounds.push_back(s); };
        entity_hook.fire_weapon = [](entity *, bool, bool alt) { call(alt ? "fire alt" : "fire"); };
        entity_hook.fire_secondary_weapon = [](entity *, int32_t) { call("fire secondary"); };
        entity_hook.weapon_off = [](entity *, int w) { call("off " + std::to_string(w)); };
        entity_hook.set_speed_mode = [](entity *, int s) { call("speed " + std::to_string(s)); };
        entity_hook.apply_damage = [](int32_t, float amount, int32_t, int) {
            call("damage " + std::to_string(static_cast<int>(amount)));
        };
        player_hook.reload_weapon = [](entity *, bool, bool) {
            call("reload");
            return true;
        };
        player_hook.holster_weapon = [](entity *e) {
            e->flags |= EF_HOLSTERED;
            call("holster");
        };
        player_hook.unholster_weapon = [](entity *e) {
            e->flags &= ~EF_HOLSTERED;
            call("unholster");
        };
        player_hook.remove_all_weapons = [](entity *e) {
            for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
                ai_remove_weapon_and_ammo(e->ai, w);
            e->ai.weapon = -1;
        };
        player_hook.jump = [](entity *) { call("jump"); };
        player_hook.crouch = [](entity *) { call("crouch"); };
        player_hook.stand_up = [](entity *) {
            call("stand");
            return true;
        };
        player_hook.set_state = [](entity *, int s, float) { call("state " + std::to_string(s)); };
        player_hook.use = [](player *) { call("use"); };
        player_hook.chat_open = [](int team) { call("chat " + std::to_string(team)); };
        player_hook.quicksave = [] { call("quicksave"); };
        player_hook.quickload = [] { call("quickload"); };
        player_hook.hud_message = [](const char *text) { call(std::string("hud ") + text); };
        player_hook.camera_sync = [](player *) { call("camera"); };
    }

    static player *me() { return local_player; }
    static entity *body() { return player_get_entity(local_player); }
    // The local player's body at the origin, facing +z.
    static entity *spawn(const vector &pos = {0, 0, 0},
                         const matrix &orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        return player_create_entity(local_player, local_player->entity_class, pos, orient, -1);
    }
    static void give(int weapon, int ammo = 50) { player_give_weapon(local_player, weapon, ammo); }
    static int reserve_of(int weapon) {
        const weapon_info *w = weapon_get(weapon);
        return w && w->ammo_type >= 0 ? body()->ai.ammo[w->ammo_type] : 0;
    }
};
