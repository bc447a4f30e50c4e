// The program started with "-level quarry01" on the sample content steps the
// level's objects in its world step: a crate dropped in the room of the
// view falls, comes to rest on a face of the floor and stays there; a small
// prop where a crater is then cut is removed by the crater; "quit" ends it
// with exit code 0. Until the level reader makes props, the test makes them.
#include "g_solid/delvecut.h"
#include "g_solid/face.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/object.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tests/support/physics_scene.h"
#include "ysdk/console/console.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, FALLING, CUTTING, REMOVING, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;
obj_handle crate = -1, prop = -1;
g_face *prop_floor = nullptr;
vector crater_at{0, 0, 0};

// A box of eight corner spheres, awake, over p.
object *make_crate(const vector &p) {
    obj_create_info info;
    info.pos = p;
    info.radius = 0.6f;
    info.physics_flags = PF_ACTIVE | PF_GRAVITY | PF_WORLD_COLLIDE;
    info.rot_velocity = {1.5f, 0.3f, 2.0f}; // it lands on an edge first
    for (int i = 0; i < 8; i++) {
        physics_sphere s;
        s.centre = {i & 1 ? 0.3f : -0.3f, i & 2 ? 0.3f : -0.3f, i & 4 ? 0.3f : -0.3f};
        s.radius = 0.15f;
        varray_push(info.spheres, s);
    }
    return obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
}

object *make_prop(const vector &p) {
    obj_create_info info;
    info.pos = p;
    info.radius = 0.5f;
    return obj_create(OBJ_CLUTTER, 0, -1, info, 0, nullptr);
}

// The floor under p: its point and face.
bool floor_under(const vector &p, vector &point, g_face *&face) {
    collide_info hit;
    if (!collide_line_level(p, p - vector{0, 10, 0}, 0, &hit) || !hit.face) return false;
    point = hit.pos;
    face = hit.face;
    return hit.normal.y > 0.99f;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        // Ahead of the view, and six units along the hall from there.
        const gameplay_camera &cam = level_get_camera();
        vector ahead = cam.pos + vector{cam.orient.fvec.x, 0, cam.orient.fvec.z} * 2.5f;
        vector crate_floor, prop_point;
        g_face *crate_face = nullptr;
        bool found = floor_under(ahead, crate_floor, crate_face) &&
                     floor_under(ahead + vector{6, 0, 0}, prop_point, prop_floor);
        run.check(found, "no floor ahead of the view");
        object *c = found ? make_crate(crate_floor + vector{0, 1.5f, 0}) : nullptr;
        object *p = found ? make_prop(prop_point + vector{0, 0.5f, 0}) : nullptr;
        run.check(c && p, "the crate or the prop could not be made");
        if (!c || !p) {
            quit(at);
            break;
        }
        crate = c->handle;
        prop = p->handle;
        crater_at = prop_point;
        at = FALLING;
        break;
    }
    case FALLING: {
        object *c = obj_from_handle(crate);
        if (c && (c->physics_info.flags & PF_ACTIVE) && ++waited < 1200) break;
        run.check(c && !(c->physics_info.flags & PF_ACTIVE), "the crate did not come to rest");
        if (c) {
            run.check(tilt_degrees(c->orient) < 2.0f, "the crate rests tilted by " +
                                                          std::to_string(tilt_degrees(c->orient)) +
                                                          " degrees");
            float lowest = 1e30f;
            for (const physics_sphere &sp : c->physics_info.spheres) {
                vector w;
                vector_unrotate(w, sp.centre, c->orient);
                lowest = std::min(lowest, c->pos.y + w.y - sp.radius);
            }
            run.check(lowest > -0.01f && lowest < 0.1f,
                      "the crate rests " + std::to_string(lowest) + " above the floor");
        }
        run.check(delvecut_create_crater(2.0f, -1, prop_floor->room, &crater_at,
                                         &prop_floor->pl.normal, 0, 0),
                  "the crater under the prop was not accepted");
        at = CUTTING;
        break;
    }
    case CUTTING:
        if (delvecut_is_busy() || delvecut_get_num_queued()) break;
        waited = 0;
        at = REMOVING;
        break;
    case REMOVING:
        // Marked by the crater, deleted by the next object frame.
        if (obj_from_handle(prop) && ++waited < 10) break;
        run.check(!obj_from_handle(prop), "the prop in the crater is still there");
        run.check(obj_from_handle(crate) != nullptr, "the crate went with the crater");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(ObjectRun, ACrateFallsAndRestsFlatAndACraterRemovesAProp) {
    // The film stopped, the view is the player's from the first frame, and
    // each frame steps the same game time: the crate lands the same way on
    // a busy machine.
    expect_sample_level_played("cindrath_object_run", 320, 240, trace, at, run.why);
}
