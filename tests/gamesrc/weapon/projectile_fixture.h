#pragma once

// Weapon objects for real: the entity fixture's classes and meshes (the
// humanoid "post" has leg, chest and head spheres), a weapon table whose
// classes carry the names the rules look for, a box room of a level with
// every room seen, the object frame with its pairs and physics, the crater
// driver's request table, and the weapon module installed. Later modules'
// hooks are fakes that log their calls; an entity loses what damage it
// takes.

#include "g_solid/delvecut.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity_frame_hooks.h"
#include "gamesrc/entity/entity_weapon_hooks.h"
#include "gamesrc/entity/player_camera.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/particle/particle.h"
#include "gamesrc/player/player.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/weapon/weapon_hooks.h"
#include "gamesrc/weapon/weapon_obj.h"
#include "gamesrc/weapon/weapon_trail.h"
#include "tests/gamesrc/entity/entity_fixture.h"
#include "tests/support/local_players.h"
#include "tests/support/player_heads.h"
#include "tests/support/stand_ins.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <string>
#include <vector>

class Projectiles : public Entities {
  protected:
    // Weapon types, in table order.
    enum : int {
        GUN,
        RIFLE, // the soldier's
        GRENADE,
        ROCKETS,
        CHARGE,
        RAIL,
        TORPEDO,
        KNIFE,
        MISSILE,
        SLUG,
        CANNON,
    };
    static inline g_solid *level = nullptr;
    static inline std::vector<std::string> heard; // calls into later modules
    static inline std::vector<float> hurt;        // damage each entity took
    static inline player local{};                 // the one local player
    float saved_frametime = 0.0f;

    void choose_tables() override {
        using class_tables::weapon_entry;
        tables["weapons.tbl"] = class_tables::weapons_tbl(
            weapon_entry("gun") + weapon_entry("rifle") + weapon_entry("grenade", "(\"gravity\")") +
            weapon_entry("Rocket Launcher") + weapon_entry("remote charge", "(\"remote_charge\")") +
            weapon_entry("rail_gun") + weapon_entry("Torpedo", "(\"torpedo\")") +
            weapon_entry("knife", "(\"melee\")") + weapon_entry("missile") + weapon_entry("slug") +
            weapon_entry("shoulder_cannon"));
    }

    void SetUp() override {
        Entities::SetUp();
        saved_frametime = frametime;
        frametime = 1.0f / 30.0f;
        heard.clear();
        hurt.clear();
        multi_set_in_netgame(false);
        multi_set_server(false);
        multi_set_dedicated(false);
        game_set_difficulty(1);
        obj_pair_init();
        weapon_install();
        weapon_trail_level_init();
        particle_init();
        obj_type_table[OBJ_ENTITY].damage = [](object *o, float amount, obj_handle, int,
                                               const collide_info *, int) {
            o->life -= amount;
            hurt.push_back(amount);
            return amount;
        };
        install_later_modules();
        delvecut_init_cutters();
        delvecut_queue_init();
        delvecut_num_craters = 0;
        delvecut_hook = {};
        delvecut_hook.level_solid = [] { return level; };
        delvecut_hook.pack_pos = save_pack_pos_in_box;
        delvecut_hook.unpack_pos = save_unpack_pos_in_box;
        use_level(sb_make_box_room({0, 0, 0}, {40, 10, 40}));
    }
    void TearDown() override {
        obj_close();
        use_level(nullptr);
        delvecut_queue_init();
        delvecut_num_craters = 0;
        delvecut_hook = {};
        weapon_hook = {};
        entity_frame_hook.ai_on_hit = nullptr;
        STAND_IN_SET(glass_weapon_hit, nullptr);
        STAND_IN_SET(entity_camera_shake_player, nullptr);
        entity_weapon_hook = {};
        for (obj_phys_type_hooks &t : obj_phys_types)
            t = {};
        frametime = saved_frametime;
        tests_clear_local_players();
        tests_clear_player_list();
        Entities::TearDown();
    }

    static void install_later_modules() {
        weapon_hook = {};
        STAND_IN_SET(glass_weapon_hit,
                     [](g_face *, const vector &, const vector &) { heard.push_back("glass"); });
        weapon_hook.ai_on_projectile_hit = [](object *, object *) { heard.push_back("near miss"); };
        entity_frame_hook.ai_on_hit = [](entity *, int32_t, float, bool stuck) {
            heard.push_back(stuck ? "ai stuck" : "ai hit");
        };
        weapon_hook.ai_set_target = [](entity *e, obj_handle t) { e->ai.target = t; };
        weapon_hook.send_remote_charge_kill = [](obj_handle, int) {
            heard.push_back("charge kill");
        };
        STAND_IN_SET(entity_camera_shake_player,
                     [](player *, float, float) { heard.push_back("shake"); });
    }

    // The level for this test; the old one goes. Every room counts as seen.
    static void use_level(g_solid *s) {
        if (level) g_solid_delete(level, 1);
        level = s;
        ::level.solid = s;
        if (s)
            for (g_room *r : s->rooms)
                r->visible = 1;
    }

    // The entity becomes the local player's body.
    static entity *player_body(entity *e) {
        local = player{};
        local.entity_handle = e->handle;
        e->player = &local;
        e->object::flags |= OF_PLAYER;
        tests_set_local_players({&local});
        tests_set_player_list({&local});
        return e;
    }

    static weapon_info &cls(int type) { return weapon_info_table[type]; }

    static matrix facing(const vector &dir) {
        matrix m;
        matrix_from_fvec(m, dir);
        return m;
    }

    static weapon_obj *fire(int type, const vector &pos, const vector &dir, obj_handle parent = -1,
                            uint32_t flags = 0) {
        return weapon_create(type, parent, pos, facing(dir), flags & WPF_ALT, flags);
    }

    // A still entity of a class where it is put (creation sets it on the
    // floor below): it stays out of the physics.
    static entity *standing(const char *c, const vector &pos,
                            const matrix &orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        entity *e = make(c, pos, 0, orient);
        if (!e) return nullptr;
        obj_set_pos(e, pos);
        e->eye_pos = pos;
        e->physics_info.flags &= ~PF_ACTIVE;
        return e;
    }

    // Where the collision sphere i of an entity's mesh is now (the hit
    // zones measure from them).
    static vector sphere_centre(entity *e, int i) {
        vector c = e->pos;
        ymesh_get_csphere_world(e->mesh, i, &c, e->physics_info.cur_pos,
                                e->physics_info.cur_orient);
        return c;
    }

    // World steps of the object frame and the weapons' pass, the game
    // clock moving with them.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            obj_move_all();
            weapons_do_frame();
            timestamp_advance_clocks(static_cast<int>(frametime * 1000.0f));
        }
    }

    // Whether the projectile still lives (not deleted, not marked dead).
    static bool alive(obj_handle h) {
        object *o = obj_from_handle(h);
        return o && !(o->flags & OF_DEAD);
    }

    // A contact of the physics step against an object, handed to the
    // projectile's collision handler.
    static int touch(weapon_obj *w, object *o, const vector &point, const vector &normal) {
        collide_info &c = w->physics_info.contact;
        c = collide_info{};
        c.pos = point;
        c.normal = normal;
        c.fraction = 0.5f;
        c.material = o->material;
        c.inv_mass = 1.0f;
        c.hit_handle = o->handle;
        return weapon_collide(w);
    }

    // A contact against the level.
    static int touch_level(weapon_obj *w, const vector &point, const vector &normal,
                           int material = 0, g_face *face = nullptr) {
        collide_info &c = w->physics_info.contact;
        c = collide_info{};
        c.pos = point;
        c.normal = normal;
        c.fraction = 0.5f;
        c.material = material;
        c.face = face;
        return weapon_collide(w);
    }

    static bool was_heard(const std::string &what) {
        return std::find(heard.begin(), heard.end(), what) != heard.end();
    }
};
