/*
 * Writes the text of small weapon, ammo and class tables, and wraps a local player in a test
 * fixture that uses them. A derived fixture can override choose_tables to swap tables. SetUp
 * installs the modules, then the recorders over them, then creates the player; a test calls spawn
 * before anything that needs a body. The hooks are lambdas without captures, so what they record
 * goes into static vectors that SetUp clears for the next test.
 */
#pragma once

// The local player with a body for real: the entity fixture with class
// tables of seven player weapons in the four categories and the "miner1"
// class on the sample figure, the weapons in hands and the player's hooks
// installed as the game does. Hooks of modules not built yet record their
// calls, and shots are projectiles that say their weapon.

#include "gamesrc/entity/entity.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/mp_character.h"
#include "gamesrc/gamewide/chat_line.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/game_constants.h"
#include "gamesrc/gamewide/team_scores.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_ymesh.h"
#include "gamesrc/object/phys_hooks.h"
#include "gamesrc/particle/particle_hooks.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/object/obj_hooks.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/entity_stand_ins.h"
#include "tests/support/player_stand_ins.h"
#include "tests/support/script_stand_ins.h"
#include "tests/support/stand_ins.h"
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
    // Takes the common weapon entry from the entity fixture and adds the lines that player weapons
    // need, so both kinds share one base text.
    std::string w = entity_fixture::weapon(name, clip, max_ammo, flags, ammo);
    // Finds the end of the $Flags: line and steps past it, so the new lines start on a line of
    // their own. The base entry must contain that line: without it both searches give npos, adding
    // 1 wraps to 0, and the text would go in at the very front.
    const size_t after_flags = w.find('\n', w.find("$Flags:")) + 1;
    w.insert(after_flags, "$Cycle Position: " + std::to_string(cycle) +
                              "\n$Pref Position: " + std::to_string(pref) +
                              "\n$Fine Aim Region Size: 0.65\n$Fine Aim Region Size SS: 0.8\n"
                              "$Weapon Type: \"" +
                              category + "\"\n$Weapon Icon: \"\"\n");
    return w;
}

// These are the places of the entries in weapons(), counted from 0. Moving or adding an entry
// there means changing them here, and a test that supplies its own weapons.tbl cannot rely on
// them.
constexpr int HANDGUN = 0, SHOTGUN = 1, DRILL = 2, RIFLE = 3, GRENADE = 4, RIOT_STICK = 5,
              ROCKETS = 6;

// Cycle order as the types; preference order rifle, shotgun, handgun,
// drill, grenade, stick, rockets.
inline std::string weapons() {
    // The two numbers after the name are the cycle and preference places. The rifle has 3 and 0:
    // fourth when cycling, first by preference. The orders differ on purpose in the table, so code
    // that mixes them up gives a different weapon.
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

// The names must match the ammo strings in weapons(). There are six for seven weapons, because the
// handgun and the rifle both use rounds.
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

class PlayerWorld : public Entities {
  protected:
    static inline std::vector<std::string> calls; // the player's calls, not the entity fakes'
    static inline std::vector<std::string> sounds;
    // No first-person view unless a test gives one: its calls do nothing.
    static inline fpgun_view_calls view{};
    // The body's moves, the camera and the use key, recorded.
    static inline player_action_calls actions{};

    void choose_tables() override {
        tables["ammo.tbl"] = player_fixture::ammo_tbl;
        tables["weapons.tbl"] = player_fixture::weapons();
        tables["entity.tbl"] = player_fixture::classes();
    }
    void SetUp() override {
        Entities::SetUp();
        entity_weapon_install();
        entity_ai_stand_in(nullptr);
        entity_body_stand_in(nullptr);
        player_install();
        // Of what scripts ask, only the player module answers here.
        script_stand_ins_reset();
        script_triggers.player_lacks_item = player_lacks_item;
        view = {};
        fpgun_view_stand_in(&view);
        // Has to follow the install calls above, since the recorders replace hooks that those may
        // set. Installed earlier, they could be overwritten.
        install_recorders();
        // Set before player_module_init so that the name is in place when the local player is
        // made. The size limit keeps the text inside the global buffer.
        std::snprintf(game_default_player_weapon, sizeof game_default_player_weapon, "%s",
                      "12mm handgun");
        player_module_init(false);
        // Cleared last, so anything recorded while the player was being set up does not count in
        // the test.
        calls.clear();
        sounds.clear();
    }
    void TearDown() override {
        player_delete_all();
        obj_close();
        player_hook = {};
        STAND_IN_SET(chat_input_open, nullptr);
        STAND_IN_SET(chat_input_is_open, nullptr);
        STAND_IN_SET(game_team_score_add, nullptr);
        entity_mp_characters_clear();
        game_hud_message = nullptr;
        player_actions_stand_in(nullptr);
        STAND_IN_SET(entity_use_points, nullptr);
        view = {};
        script_services = {};
        script_stand_ins_reset();
        entity_weapon_hook = {};
        entity_local_player = nullptr;
        player_sound_trace = nullptr;
        Entities::TearDown();
    }
    static void call(const std::string &what) { calls.push_back(what); }
    static void install_recorders() {
        player_sound_trace = [](const char *s) { sounds.push_back(s); };
        // Shots are real projectiles that say which weapon made them.
        entity_hook.weapon_create = [](int w, int32_t parent, const vector &pos, const matrix &m,
                                       uint32_t) -> object * {
            obj_create_info info;
            info.pos = pos;
            info.orient = m;
            object *o = obj_create(OBJ_WEAPON, w, parent, info, 0, nullptr);
            if (o) o->type_class = entity_weapon_class_get(w);
            call("shot " + std::to_string(w));
            return o;
        };
        // Reports the full amount as dealt without touching the entity's life, so a test sees that
        // damage was asked for while the target stays as it was.
        obj_type_table[OBJ_ENTITY].damage = [](object *, float amount, obj_handle, int,
                                               const collide_info *, int) {
            call("damage");
            return amount;
        };
        actions = {};
        actions.jump = [](entity *) { call("jump"); };
        actions.crouch = [](entity *) { call("crouch"); };
        // Reports success, so code that asks to stand up goes on as if there were room overhead.
        actions.stand_up = [](entity *) {
            call("stand");
            return true;
        };
        actions.set_speed_mode = [](entity *, int s) { call("speed " + std::to_string(s)); };
        // Notes that the action was requested and does nothing more. A test that wants the real
        // effect calls player_use itself, as the use-key table test does.
        actions.use = [](player *) { call("use"); };
        actions.camera_sync = [](player *) { call("camera"); };
        player_actions_stand_in(&actions);
        STAND_IN_SET(chat_input_open, [](int team) { call("chat " + std::to_string(team)); });
        game_hud_message = [](const char *text, int) { call(std::string("hud ") + text); };
    }

    static player *me() { return local_player; }
    // Looks the body up again on each call. After a swap of bodies it gives the new one, while a
    // pointer kept from before would be stale.
    static entity *body() { return player_get_entity(local_player); }
    // The local player's body at the origin, facing +z.
    static entity *spawn(const vector &pos = {0, 0, 0},
                         const matrix &orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        // Uses the class stored in the player, so a test that wants another body sets
        // local_player->entity_class first.
        return player_create_entity(local_player, local_player->entity_class, pos, orient, -1);
    }
    static void give(int weapon, int ammo = 50) { player_give_weapon(local_player, weapon, ammo); }
    static int reserve_of(int weapon) {
        const weapon_info *w = entity_weapon_class_get(weapon);
        // Reads from the body, which must have been spawned. An unknown weapon or one with a
        // negative ammo type gives 0. The reserve is kept per ammo type, so with the standard
        // tables the handgun and the rifle report the same number.
        return w && w->ammo_type >= 0 ? body()->ai.ammo[w->ammo_type] : 0;
    }
};
