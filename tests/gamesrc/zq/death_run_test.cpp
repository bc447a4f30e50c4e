// The program started with "-level quarry01" on the sample content kills
// through the game's own frames: the level's guard, held a unit before the
// hall's west wall, takes a scripted grenade in the chest and dies; it plays
// its death and a corpse lies where it stood, with the blood of the hit
// smeared on the wall behind it. A second grenade into the wall at the
// smear cuts a crater there that takes the blood with it. "quit" ends it
// with exit code 0.
#include "g_solid/delvecut.h"
#include "g_solid/g_decal.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/yfile/yfile.h"

#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, KILLING, CUTTING, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;
vector blood_at{0, 0, 0}, fell_at{0, 0, 0};

bool fire_grenade(const vector &from, const vector &to) {
    return entity_hook.weapon_create && entity_hook.weapon_create(weapon_lookup("Grenade Launcher"),
                                                                  -1, from, facing(to - from), 0);
}

// The smears on the level with something left to draw (only those within
// reach of near, when given); the first one's centre.
int smears(vector *where, const vector *near = nullptr, float reach = 0.0f) {
    static const char *const names[] = {"bloodsmear05_A.tga", "bloodsmear03_A.tga",
                                        "bloodsmear07_A.tga"};
    int n = 0, count = 0;
    g_decal *d = g_decal_get_list(&count);
    for (int i = 0; i < count && d; i++, d = d->next) {
        if (d->poly_count <= 0) continue;
        if (near && vector_distance(d->pos, *near) > reach) continue;
        for (const char *name : names)
            if (d->bitmap == bm_load(name, YFILE_ANY_PATH_TYPE, true) && n++ == 0 && where)
                *where = d->pos;
    }
    return n;
}

// How far west of the point the level's wall stands.
float wall_at(const vector &p) {
    collide_info hit;
    if (!collide_line_level(p, p - vector{3, 0, 0}, 0, &hit)) return 3.0f;
    return vector_distance(p, hit.pos);
}

// The corpse keeps the guard's level uid.
object *living_guard() {
    object *o = obj_find_by_uid(SAMPLE_UID_GUARD);
    return o && o->type == OBJ_ENTITY ? o : nullptr;
}

int corpses() {
    int n = 0;
    for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o))
        n++;
    return n;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        object *guard = living_guard();
        run.check(guard != nullptr, "the level has no guard");
        if (!guard) {
            quit(at);
            break;
        }
        run.check(smears(nullptr) == 0 && corpses() == 0, "blood or a body before the shot");
        // Held a unit before the hall's west wall and shot in the chest from
        // the east: what the hit splashes reaches the wall.
        fell_at = {1.0f, guard->pos.y, 3.0f};
        obj_set_pos(guard, fell_at);
        const vector chest = guard->pos + vector{0, 1.4f, 0};
        run.check(wall_at(chest) < 1.4f, "the hall's west wall is not behind the guard");
        run.check(fire_grenade(chest + vector{3.0f, 0, 0}, chest), "the grenade was not made");
        at = KILLING;
        break;
    }
    case KILLING: {
        if ((living_guard() || obj_type_first(OBJ_WEAPON)) && ++waited < 300) break;
        run.check(living_guard() == nullptr, "the guard still stands");
        const object *body = obj_type_first(OBJ_CORPSE);
        run.check(corpses() == 1 && vector_distance(body->pos, fell_at) < 1.0f,
                  "no corpse lies where the guard fell");
        run.check(smears(&blood_at) > 0, "the hit left no blood");
        // From above the corpse, down into the wall where the blood is.
        run.check(fire_grenade(blood_at + vector{0.4f, 1.2f, 0}, blood_at), "no second grenade");
        waited = 0;
        at = CUTTING;
        break;
    }
    case CUTTING:
        if ((obj_type_first(OBJ_WEAPON) || delvecut_is_busy() || delvecut_get_num_queued()) &&
            ++waited < 600)
            break;
        // A hit may splash more than one smear; the one the grenade went
        // into goes with the crater.
        run.check(smears(nullptr, &blood_at, 0.25f) == 0, "the crater left the blood on the wall");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(DeathRun, AGrenadeKillsTheGuardItsCorpseAndBloodStayAndACraterTakesTheBlood) {
    expect_sample_level_played("cindrath_death_run", 320, 240, trace, at, run.why);
}
