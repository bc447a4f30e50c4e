#pragma once

// The object table with the physics plugged in, a level made by the solid
// builder, materials of elasticity and friction 0.5, and bodies made of
// spheres.

#include "g_solid/face.h"
#include "g_solid/solid.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/object/phys_hooks.h"
#include "object_fixture.h"
#include "tests/support/neutral_materials.h"
#include "tests/support/stand_ins.h"
#include "tools/solid_builder/solid_builder.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/constants.h"
#include "ysdk/timer/frametime.h"
#include "tests/support/owned_solid.h"

#include <cstring>
#include <initializer_list>

class Physics : public Objects {
  protected:
    static inline g_solid *level = nullptr;
    float saved_frametime = 0.0f;

    void SetUp() override {
        Objects::SetUp();
        obj_close();
        reset_physics_hooks();
        static constexpr material_values materials{0.5f, 0.5f, 1.0f, 1.0f};
        material_values_stand_in(&materials);
        obj_init();
        physics_set_gravity(GRAVITY);
        saved_frametime = frametime;
        frametime = 1.0f / 60.0f;
    }
    void TearDown() override {
        obj_close();
        frametime = saved_frametime;
        use_level(nullptr);
        reset_physics_hooks();
        Objects::TearDown();
    }
    static void reset_physics_hooks() {
        for (obj_phys_type_hooks &t : obj_phys_types)
            t = {};
        obj_phys = {};
        netgame_mode = {};
        STAND_IN_SET(obj_level_region_at, nullptr);
        STAND_IN_SET(mover_move_contents, nullptr);
    }

    // The level for this test; the old one is deleted. Every room counts as
    // seen, so bodies in it are stepped.
    static void use_level(g_solid *s) {
        if (level) g_solid_delete(level, 1);
        level = s;
        ::level.solid = s;
        if (s)
            for (g_room *r : s->rooms)
                r->visible = 1;
    }

    // A closed block standing in space, met from outside: a brush's or a
    // debris piece's solid.
    static g_solid *block(const vector &mn, const vector &mx) {
        solid_builder b;
        sb_begin(b);
        sb_add_block(b, nullptr, mn, mx);
        return sb_finish(b);
    }

    // A body of the given spheres (centre, radius), awake.
    static object *body(int type, const vector &pos, std::initializer_list<physics_sphere> spheres,
                        uint32_t pflags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE,
                        const vector &velocity = {0, 0, 0}) {
        obj_create_info info;
        info.pos = pos;
        info.velocity = velocity;
        info.radius = 1.0f;
        info.physics_flags = pflags;
        for (const physics_sphere &s : spheres)
            varray_push(info.spheres, s);
        return obj_create(type, 0, -1, info, 0, nullptr);
    }
    static object *ball(const vector &pos, float r,
                        uint32_t pflags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE,
                        const vector &velocity = {0, 0, 0}, int type = OBJ_CLUTTER) {
        return body(type, pos, {{{0, 0, 0}, r}}, pflags, velocity);
    }
    // A cube of eight corner spheres.
    static object *box(const vector &pos, float half, float r,
                       uint32_t pflags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE) {
        return body(OBJ_CLUTTER, pos,
                    {{{-half, -half, -half}, r},
                     {{half, -half, -half}, r},
                     {{-half, half, -half}, r},
                     {{half, half, -half}, r},
                     {{-half, -half, half}, r},
                     {{half, -half, half}, r},
                     {{-half, half, half}, r},
                     {{half, half, half}, r}},
                    pflags);
    }

    // Starts a pass of the given bodies: begun frames, integrated, moving.
    static void begin_pass(std::initializer_list<object *> bodies) {
        for (object *o : bodies) {
            physics_begin_frame(o->physics_info);
            o->physics_info.flags |= PF_MOVING;
            physics_move_rigid(o);
        }
    }

    static void frames(int n) {
        for (int i = 0; i < n; i++)
            obj_move_all();
    }
};

// A box room with one more face of four corners in it, turned to face up (a
// ramp, a water surface), with the given face flags.
inline g_solid *room_with_face(const vector &mn, const vector &mx, const vector (&corners)[4],
                               uint32_t face_flags = 0) {
    solid_builder b;
    sb_begin(b);
    sb_box room{mn, mx, 0};
    sb_add_rooms(b, &room, 1);
    g_face *f = sb_add_face(b, b.solid->rooms[0], corners, 4);
    if (f && f->pl.normal.y < 0.0f) g_face_flip(f);
    if (f) f->attr.flags |= face_flags;
    return sb_finish(b);
}
