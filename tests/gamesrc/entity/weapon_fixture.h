/*
 * Puts entities with working weapons into a small test world, on top of the Entities fixture. The
 * class tables and meshes are written by choose_tables; SetUp clears the shared records, installs
 * the real hooks and then lays the fakes over single entries of them. A test makes a holder with
 * armed, may turn it into the local player's body with player_body, drives the code under test and
 * reads the outcome from shots, log and thrown. Those records are static so that the captureless
 * lambdas used as fakes can reach them. TearDown takes things apart in order: objects, level,
 * meshes, hooks, then the base.
 */
#pragma once

// Weapons in hands for real: the entity fixture with a weapon table that
// holds the weapons the firing rules name, a "gunner" mesh with an eye,
// two body muzzles and a hand, a third-person pistol with its muzzle and
// grip, and the real weapon and animation hooks installed. The modules
// built later (the first-person view, cameras, debris, items, the AI's
// ears, the netgame) are fakes that log their calls; projectiles are real
// weapon objects that record how they were made.

#include "gamesrc/effects/glare.h"
#include "gamesrc/entity/entity_anim.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/effects/debris.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/entity_stand_ins.h"
#include "tests/support/local_players.h"
#include "g_solid/solid.h"
#include "tests/support/player_stand_ins.h"
#include "tests/support/stand_ins.h"
#include "tools/solid_builder/solid_builder.h"

#include <map>

// The state is static and so outlives each test's fixture object, which is why SetUp resets it
// before the test body runs.
class Weapons : public Entities {
  protected:
    // One projectile as it was asked for: the values passed to weapon_create, not read back from
    // the object. A creation that fails leaves no entry.
    struct shot {
        int weapon;
        vector pos;
        matrix orient;
        uint32_t flags;
    };
    static inline std::vector<shot> shots;
    static inline std::vector<std::string> log; // calls into the later modules
    // Copies of the debris requests. The fake returns null, so the caller gets no debris object to
    // work with.
    static inline std::vector<entity_debris> thrown;
    // The fake reload start adds FP_ACTION_RELOAD here and no fake takes it out, so the reload
    // goes on playing until the test erases it or the next SetUp clears the set.
    static inline std::set<int> fp_playing; // first-person actions playing
    // The test player's camera record; only its mode is read.
    static inline camera body_camera;
    static inline int32_t &camera_mode = body_camera.mode;
    // When false, the fake muzzle query fails and leaves the caller's position unwritten.
    static inline bool fp_has_muzzle = false;
    static inline vector fp_muzzle{0, 0, 0};
    // Makes weapon_create return null before an object is made or a shot recorded.
    static inline bool projectiles_fail = false;
    // What the fake weapon_item_drop answers, whether or not it was given a floor position.
    static inline bool item_class_exists = true;
    static inline player body_player;
    static inline entity *body = nullptr; // the player's body, when made
    // Owned by the fixture and changed through use_level. Inside the class this name hides the
    // global level, which therefore has to be written ::level.
    static inline g_solid *level = nullptr;

    // Weapon types, in table order.
    enum : int {
        RIFLE,
        SHOTGUN,
        KNIFE,
        CARBINE, // every AI's fallback
        GRENADE,
        ROCKETS,
        HANDGUN,
        PISTOL,
        PISTOL_SPECIAL,
        FLAMER,
        BURSTER,
        CHARGE,
        RIOT_STICK,
        SILENT_GUN,
        DETONATOR,
    };

    void choose_tables() override {
        using entity_fixture::weapon;
        // The order must match the enum, whose values index weapon_info_table: flamethrower is the
        // tenth entry and FLAMER is 9. A weapon added in the middle needs its constant at the same
        // place.
        tables["weapons.tbl"] = class_tables::weapons_tbl(
            weapon("rifle", 30, 90) + weapon("Shotgun", 8, 40, "(\"alt_fire\")") +
            weapon("knife", 0, 0, "(\"melee\")", "") + weapon("carbine", 20, 60) +
            weapon("grenade", 0, 10, "(\"from_eye\")") + weapon("Rocket Launcher", 0, 10) +
            weapon("12mm handgun", 12, 60) + weapon("machine pistol", 30, 90) +
            weapon("machine pistol special", 30, 90) +
            weapon("flamethrower", 100, 300, "(\"continuous_fire\")") +
            weapon("burster", 30, 90, "()", "rounds", 3) +
            weapon("remote charge", 0, 5, "(\"remote_charge\")") +
            weapon("Riot Stick", 10, 20, "(\"melee\" \"alt_fire\")") +
            weapon("hush", 10, 50, "(\"silent\")") +
            weapon("remote charge detonator", 0, 0, "(\"detonator\")", ""));
        // Within this function the local hides the armed() helper. The twin flags add just
        // linked_primaries, so the two classes differ in nothing else but their name.
        const std::string armed = "(\"holds_weapons\" \"sentient\")";
        const std::string twin = "(\"holds_weapons\" \"sentient\" \"linked_primaries\")";
        tables["entity.tbl"] = class_tables::entity_tbl(
            entity_fixture::class_entry("gunner", "gunner.y3m", "run", armed, "100", "rifle", "") +
            entity_fixture::class_entry("twin", "gunner.y3m", "run", twin, "100", "rifle", "") +
            entity_fixture::class_entry("diver", "gunner.y3m", "run", "(\"sub\")", "100", "rifle",
                                        "") +
            entity_fixture::class_entry("soldier", "figure.y3c", "run",
                                        "(\"walk\" \"holds_weapons\" \"humanoid\")", "80", "rifle",
                                        "", entity_fixture::figure_states) +
            entity_fixture::class_entry("actor", "figure.y3c", "run", "(\"humanoid\")", "80",
                                        "rifle", "", actor_anims) +
            entity_fixture::class_entry("lamp", "lamppost.y3m", "run", "()", "80", "",
                                        "$Corona (Glare) 1: \"lamp\" \"headlamp\"\n"
                                        "$Helmet Y3D Filename: \"pistol_tp.y3m\"\n") +
            entity_fixture::class_entry("cart", "cart.y3m", "run", "()", "500", "", "",
                                        "$Use: \"vehicle\"\n+radius: 3\n") +
            entity_fixture::class_entry("turret", "cart.y3m", "run", "()", "500", "", "",
                                        "$Use: \"turret\"\n+radius: 3\n"));
        write_weapon_meshes();
        fake_effect_tables();
    }

    // A character with actions (all one motion) and a weapon's own stand.
    static inline const char *const actor_anims =
        "+State: \"stand\" \"figure_idle.zqa\"\n"
        "+State: \"run\" \"figure_run.zqa\"\n"
        "+State: \"crouch\" \"figure_crouch.zqa\"\n"
        "+Action: \"fire_stand\" \"figure_walk.zqa\" \"\"\n"
        "+Action: \"flinch_stand\" \"figure_walk.zqa\" \"\"\n"
        "+Action: \"flinch_attack_stand\" \"figure_walk.zqa\" \"\"\n"
        "+Action: \"idle_1\" \"figure_walk.zqa\" \"\"\n"
        "+Action: \"idle_2\" \"figure_walk.zqa\" \"\"\n"
        "+Action: \"reload\" \"figure_walk.zqa\" \"\"\n"
        "+Weapon Specific: \"carbine\"\n"
        "+State: \"stand\" \"figure_run.zqa\"\n";

    void SetUp() override {
        Entities::SetUp();
        shots.clear();
        log.clear();
        thrown.clear();
        fp_playing.clear();
        // Replaces the whole record, the mode that camera_mode refers to included, so the mode has
        // to be set after this.
        body_camera = camera{};
        camera_mode = 1;
        fp_has_muzzle = false;
        projectiles_fail = false;
        item_class_exists = true;
        // A fresh player loses its camera pointer and its options, so both are filled in again
        // right after.
        body_player = player{};
        body_player.camera = &body_camera;
        body_player.options[PLAYER_OPT_FP_WEAPON] = 1; // as the default settings
        body = nullptr;
        multi_set_in_netgame(false);
        multi_set_server(false);
        multi_set_dedicated(false);
        game_set_difficulty(1);
        // The real hooks go in before the fakes, which replace single entries; in the other order
        // an install could overwrite a fake.
        entity_weapon_install();
        entity_ai_stand_in(nullptr);
        entity_body_stand_in(nullptr);
        install_weapon_fakes();
        // Each weapon starts without a third-person mesh and with -1 for no muzzle or grip prop.
        // The pointers are dropped without freeing, as TearDown frees what hold_pistol made.
        for (int w = 0; w < weapon_count; ++w) {
            weapon_info &wi = weapon_info_table[w];
            wi.tp_mesh = nullptr;
            wi.tp_muzzle_prop = wi.tp_grip_prop = -1;
        }
        // Set straight in the loaded table, and or-ed in so that the other flags read from the
        // table stay.
        weapon_info_table[FLAMER].flags2 |= WIF2_FLAME;
    }
    void TearDown() override {
        // The objects leave their rooms before the level goes.
        obj_close();
        // Null deletes the solid in use and clears the global pointer to it as well.
        use_level(nullptr);
        for (int w = 0; w < weapon_count; ++w) {
            ymesh_free(weapon_info_table[w].tp_mesh);
            weapon_info_table[w].tp_mesh = nullptr;
        }
        entity_weapon_hook = {};
        stand_in_set<void(player *)>("entity_player_placed", nullptr);
        STAND_IN_SET(remote_charge_detonate, nullptr);
        STAND_IN_SET(entity_camera_view_of_player, nullptr);
        fpgun_custom_stand_in(nullptr);
        STAND_IN_SET(fpgun_action_is_playing, nullptr);
        STAND_IN_SET(debris_from_entity, nullptr);
        STAND_IN_SET(glare_switch_headlamp, nullptr);
        forget_player_body();
        multi_set_in_netgame(false);
        multi_set_server(false);
        Entities::TearDown();
    }

    static void install_weapon_fakes() {
        // Makes a real OBJ_WEAPON object of class w, then sets its class pointer by hand. The shot
        // is recorded last, so the size of shots counts projectiles that exist, not attempts.
        entity_hook.weapon_create = [](int w, int32_t parent, const vector &pos, const matrix &m,
                                       uint32_t flags) -> object * {
            if (projectiles_fail) return nullptr;
            obj_create_info info;
            info.pos = pos;
            info.orient = m;
            object *o = obj_create(OBJ_WEAPON, w, parent, info, 0, nullptr);
            if (!o) return nullptr;
            o->type_class = entity_weapon_class_get(w);
            shots.push_back({w, pos, m, flags});
            return o;
        };
        entity_weapon_hook_fakes();
        STAND_IN_SET(remote_charge_detonate,
                     [](object *o) { log.push_back("detonate " + std::to_string(o->handle)); });
        STAND_IN_SET(debris_from_entity, [](const entity_debris &d) -> object * {
            thrown.push_back(d);
            return nullptr;
        });
    }

    // The fakes write fixed lines, which logged compares whole, so a changed wording here breaks
    // the tests that look for it. A reload of weapon 0 with 60 in reserve and 30 in the clip reads
    // "send reload 0 60 30".
    static void entity_weapon_hook_fakes() {
        entity_weapon_hooks &h = entity_weapon_hook;
        // The matrix is never written, so whatever orientation the caller put there stands.
        h.fpgun_get_muzzle_pos = [](player *, vector *pos, matrix *) {
            if (fp_has_muzzle) *pos = fp_muzzle;
            return fp_has_muzzle;
        };
        STAND_IN_SET(fpgun_action_is_playing,
                     [](player *, int a) { return fp_playing.count(a) > 0; });
        h.fpgun_on_fire = [](player *, bool alt) {
            log.push_back(alt ? "fp alt fire" : "fp fire");
        };
        // Besides the log line it marks the reload as playing, so a later fpgun_action_is_playing
        // answers true.
        h.fpgun_start_reload = [](player *) {
            log.push_back("fp reload");
            fp_playing.insert(FP_ACTION_RELOAD);
        };
        h.fpgun_holster = [](player *) { log.push_back("fp holster"); };
        h.fpgun_draw = [](player *) { log.push_back("fp draw"); };
        // Static, because its address is handed on and has to stay good after this function
        // returns.
        static const fpgun_custom_calls custom = {
            [](player *, int w) { log.push_back("fp custom start " + std::to_string(w)); },
            [](player *, int w) { log.push_back("fp custom leave " + std::to_string(w)); }};
        fpgun_custom_stand_in(&custom);
        h.player_check_ammo = [](player *) { log.push_back("check ammo"); };
        // A call without a floor position leaves no log line but still answers whether the item
        // class exists.
        h.weapon_item_drop = [](int w, int32_t, const vector *floor, const matrix *, int count) {
            if (floor) log.push_back("item " + std::to_string(w) + " " + std::to_string(count));
            return item_class_exists;
        };
        // The radius is cut to a whole number: 12.9 is logged as "noise 12".
        h.alert_noise = [](int32_t, const vector &, float r, bool) {
            log.push_back("noise " + std::to_string(static_cast<int>(r)));
        };
        h.send_weapon_fire = [](entity *, const vector &, const matrix &, int w, bool) {
            log.push_back("send fire " + std::to_string(w));
        };
        h.send_reload_request = [](int w) { log.push_back("request reload " + std::to_string(w)); };
        h.send_reload = [](entity *, int w, int reserve, int clip) {
            log.push_back("send reload " + std::to_string(w) + " " + std::to_string(reserve) + " " +
                          std::to_string(clip));
        };
    }

    void write_weapon_meshes() {
        std::string error;
        y3m_submesh gunner = y3m_simple_submesh(
            "gunner", {y3m_box_batch({0, 0.9f, 0}, {0.3f, 0.9f, 0.3f}, 0)}, "weapon.tga");
        const std::vector<std::pair<const char *, vector>> props = {
            {"eye", {0, 1.6f, 0.1f}},
            {"primary_1", {0.3f, 1.2f, 0.5f}},
            {"primary_2", {-0.3f, 1.2f, 0.5f}},
            {"primary_weapon_1", {0.3f, 1.0f, 0.3f}},
            {"secondary_1", {0, 1.4f, 0.5f}}};
        for (const auto &[name, at] : props)
            gunner.set.lods[0].props.push_back({name, {0, 0, 0, 1}, at, 0});
        // A failed ASSERT returns from this function only; choose_tables then goes on without the
        // remaining meshes.
        ASSERT_TRUE(y3m_write(root.path() + "/gunner.y3m", y3m_file_of({gunner}), &error)) << error;
        y3m_submesh lamp = y3m_simple_submesh(
            "lamppost", {y3m_box_batch({0, 0.9f, 0}, {0.2f, 0.9f, 0.2f}, 0)}, "weapon.tga");
        for (const auto &[name, at] : std::vector<std::pair<const char *, vector>>{
                 {"eye", {0, 1.6f, 0}}, {"corona_1", {0, 1.7f, 0.2f}}, {"helmet", {0, 1.9f, 0}}})
            lamp.set.lods[0].props.push_back({name, {0, 0, 0, 1}, at, 0});
        ASSERT_TRUE(y3m_write(root.path() + "/lamppost.y3m", y3m_file_of({lamp}), &error)) << error;
        y3m_submesh pistol = y3m_simple_submesh(
            "pistol", {y3m_box_batch({0, 0, 0.2f}, {0.05f, 0.1f, 0.25f}, 0)}, "weapon.tga");
        // The muzzle lies 0.5 ahead of the grip and 0.15 above it, far enough apart that a shot
        // placed from the wrong prop shows.
        pistol.set.lods[0].props.push_back({"muzzle_1", {0, 0, 0, 1}, {0, 0.05f, 0.5f}, 0});
        pistol.set.lods[0].props.push_back({"grip_1", {0, 0, 0, 1}, {0, -0.1f, 0}, 0});
        ASSERT_TRUE(y3m_write(root.path() + "/pistol_tp.y3m", y3m_file_of({pistol}), &error))
            << error;
    }

    // The level (null: none); the old one goes.
    static void use_level(g_solid *s) {
        // The old solid is deleted before the new one is stored, so the level already in use must
        // not be passed in again.
        if (level) g_solid_delete(level, 1);
        level = s;
        ::level.solid = s;
    }

    // The weapon's third-person mesh: the pistol.
    static void hold_pistol(int w) {
        // Overwrites the pointer without freeing an earlier mesh, so call it once per weapon in a
        // test; TearDown frees the mesh.
        weapon_info_table[w].tp_mesh = ymesh_create_static("pistol_tp.y3m", 1, -1);
        ASSERT_NE(weapon_info_table[w].tp_mesh, nullptr);
    }

    // An entity of a class holding weapon w (owned, current) with a clip
    // and a reserve.
    static entity *armed(const char *cls, int w, int clip, int reserve,
                         const vector &pos = {0, 0, 0}) {
        // Returns null if the entity cannot be made. Clip and reserve are written after the weapon
        // is added, so they replace whatever adding it gave.
        entity *e = make(cls, pos);
        if (!e) return nullptr;
        ai_add_weapon(e->ai, w, -1);
        e->ai.weapon = w;
        e->ai.clip[w] = clip;
        // Reserve ammunition is kept by ammo type, so weapons of one type share it. For a weapon
        // with a negative type the reserve argument is ignored.
        if (const weapon_info *wi = entity_weapon_class_get(w); wi && wi->ammo_type >= 0)
            e->ai.ammo[wi->ammo_type] = reserve;
        return e;
    }

    // The test player's body is gone: no local player is left.
    static void forget_player_body() {
        body = nullptr;
        entity_local_player = nullptr;
        tests_clear_local_players();
    }

    // The same entity made the test player's body.
    static entity *player_body(entity *e) {
        // Ties both ways are needed: the player finds the entity by handle, the entity finds the
        // player by pointer. OF_PLAYER belongs to the object's flags, which the entity's own flags
        // field hides, hence the qualified name.
        body = e;
        tests_set_local_players({&body_player});
        body_player.entity_handle = e->handle;
        e->player = &body_player;
        e->object::flags |= OF_PLAYER;
        entity_local_player = e;
        return e;
    }

    static int reserve(const entity *e, int w) { return entity_get_reserve_ammo(e, w); }

    static bool logged(const std::string &line) {
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // The weapon pool holds 50: long runs free it as they go.
    static void clear_projectiles() {
        // Asks for the first one anew each time, since deleting it takes it off the list being
        // walked.
        while (object *o = obj_type_first(OBJ_WEAPON))
            obj_delete(o);
    }

    // Moves the clocks and runs no frame; the test runs whatever has to notice the new time.
    static void advance(int ms) { timestamp_advance_clocks(ms); }
};
