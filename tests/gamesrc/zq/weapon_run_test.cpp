// The program started with "-level quarry01" on the sample content: a guard
// made ahead of the view holds its rifle's third-person mesh (loaded at
// start) in its hand, has its eye at head height and its muzzle at its
// hand, both through the seams the game installs; its emptied rifle is
// reloaded over the game's own frames in the table's time (2 s x 666.6 ms)
// while the test steps the reload as the entity frame will, and the spent
// clip falls as debris; its first trigger pull starts a three-shot burst,
// throws out a casing, and its next shot waits; "quit" ends it with exit
// code 0. Until the level reader places entities and the entity frame steps
// them, the test does both.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_weapon.h"
#include "gamesrc/gameplay/gameplay.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/weapon/weapon_query.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"
#include "ysdk/geom/ymesh.h"
#include "ysdk/timer/timestamp.h"

#include <cstring>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, RELOADING, FIRING, BURST, QUITTING };
phase at = START;
int game_frames = 0;
obj_handle guard = -1;
int reload_started = -1, shots_at = 0;
bool clip_seen = false;

// Pieces of debris flying with the mesh of that file.
int thrown(const char *mesh_file) {
    int n = 0;
    for (object *o = obj_type_first(OBJ_DEBRIS); o; o = obj_type_next(o))
        n += o->mesh && std::strcmp(ymesh_get_filename(o->mesh), mesh_file) == 0;
    return n;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    entity *e = static_cast<entity *>(obj_from_handle(guard));
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        const gameplay_camera &cam = level_get_camera();
        const vector ahead = cam.pos + vector{cam.orient.fvec.x, 0, cam.orient.fvec.z} * 3.0f;
        collide_info floor;
        const bool found = collide_line_level(ahead, ahead - vector{0, 10, 0}, 0, &floor);
        run.check(found, "no floor ahead of the view");
        e = found ? entity_create_named("guard", "guard", -1, floor.pos, cam.orient, 0, -1)
                  : nullptr;
        run.check(e != nullptr, "the guard could not be made");
        if (!e) {
            quit(at);
            break;
        }
        guard = e->handle;
        const float eye = e->eye_pos.y - e->pos.y;
        run.check(eye > 1.3f && eye < 1.9f, "the guard's eye is " + std::to_string(eye) + " up");
        vector muzzle;
        matrix aim;
        entity_get_muzzle_pos(e, e->ai.weapon, &muzzle, &aim, 0,
                              !entity_weapon_class_is_secondary(e->ai.weapon));
        run.check(vector_distance(muzzle, e->pos) < 2.0f, "the muzzle is away from the guard");
        run.check(weapon_get_3p_mesh(e->ai.weapon) != nullptr, "the guard's rifle has no mesh");
        run.check(entity_weapon_class_get(e->ai.weapon)->tracer_effect != nullptr,
                  "the rifle has no tracer");
        vector hand, held;
        run.check(entity_get_weapon_prop_pos(e, 0, &hand, &held, &aim) == 0 &&
                      vector_distance(hand, e->pos) < 2.0f,
                  "the rifle is not in the guard's hand");
        run.check(thrown("clip.y3m") == 0, "a clip lies about before the reload");
        // Emptied: the frames reload it.
        e->ai.clip[e->ai.weapon] = 0;
        at = RELOADING;
        break;
    }
    case RELOADING: {
        if (!e) {
            run.check(false, "the guard went");
            quit(at);
            break;
        }
        entity_update_reload(e);
        clip_seen |= thrown("clip.y3m") > 0;
        const weapon_info *wi = entity_weapon_class_get(e->ai.weapon);
        if (reload_started < 0) {
            run.check(e->flags & EF_RELOADING, "an empty clip did not start a reload");
            reload_started = timestamp_game_now();
            break;
        }
        if (e->flags & EF_RELOADING) break;
        const int took = timestamp_game_now() - reload_started;
        run.check(took >= 1333 && took < 1700, "the reload took " + std::to_string(took) + " ms");
        run.check(wi && e->ai.clip[e->ai.weapon] == wi->clip_size_cur, "the clip was not filled");
        run.check(clip_seen, "the reload dropped no clip");
        at = FIRING;
        break;
    }
    case FIRING:
        if (!e) {
            quit(at);
            break;
        }
        entity_ai_fire(e, false);
        run.check(e->ai.burst_left == 3, "no burst of three");
        run.check(timestamp_time_left(e->ai.next_shot_timer) > 0, "the next shot does not wait");
        shots_at = game_frames;
        at = BURST;
        break;
    case BURST:
        // The burst's rounds leave over the next frames, each with a casing.
        if (thrown("shell.y3m") == 0 && game_frames - shots_at < 100) break;
        run.check(thrown("shell.y3m") > 0, "the burst threw out no casing");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(WeaponRun, AGuardsRifleReloadsOverTheGamesFramesAndFiresABurst) {
    expect_sample_level_played("cindrath_weapon_run", 320, 240, trace, at, run.why);
}
