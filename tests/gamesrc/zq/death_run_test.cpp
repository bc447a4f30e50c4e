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
#include "gamesrc/weapon/weapon_class.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/console/console.h"
#include "ysdk/yfile/yfile.h"

#include <string>

namespace {

using namespace program_child;

std::string why;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

enum phase { START, KILLING, CUTTING, QUITTING };
phase at = START;
int frames = 0, game_frames = 0, waited = 0;
vector blood_at{0, 0, 0}, fell_at{0, 0, 0};

void quit() {
    console_execute("quit");
    at = QUITTING;
}

matrix facing(const vector &dir) {
    matrix m;
    vector d = dir;
    vector_normalize(d);
    matrix_from_fvec(m, d);
    return m;
}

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
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 4000) {
        check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame") return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        object *guard = living_guard();
        check(guard != nullptr, "the level has no guard");
        if (!guard) {
            quit();
            break;
        }
        check(smears(nullptr) == 0 && corpses() == 0, "blood or a body before the shot");
        // Held a unit before the hall's west wall and shot in the chest from
        // the east: what the hit splashes reaches the wall.
        fell_at = {1.0f, guard->pos.y, 3.0f};
        obj_set_pos(guard, fell_at);
        const vector chest = guard->pos + vector{0, 1.4f, 0};
        check(wall_at(chest) < 1.4f, "the hall's west wall is not behind the guard");
        check(fire_grenade(chest + vector{3.0f, 0, 0}, chest), "the grenade was not made");
        at = KILLING;
        break;
    }
    case KILLING: {
        if ((living_guard() || obj_type_first(OBJ_WEAPON)) && ++waited < 300) break;
        check(living_guard() == nullptr, "the guard still stands");
        const object *body = obj_type_first(OBJ_CORPSE);
        check(corpses() == 1 && vector_distance(body->pos, fell_at) < 1.0f,
              "no corpse lies where the guard fell");
        check(smears(&blood_at) > 0, "the hit left no blood");
        // From above the corpse, down into the wall where the blood is.
        check(fire_grenade(blood_at + vector{0.4f, 1.2f, 0}, blood_at), "no second grenade");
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
        check(smears(nullptr, &blood_at, 0.25f) == 0, "the crater left the blood on the wall");
        quit();
        break;
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_game(const std::string &root) {
    int result = run_sample_level(root, 320, 240, trace);
    end_played_child(result, at == QUITTING, at, why);
}

} // namespace

TEST(DeathRun, AGrenadeKillsTheGuardItsCorpseAndBloodStayAndACraterTakesTheBlood) {
    if (!sample_level_built()) GTEST_SKIP() << "the runnable root is not built";
    expect_child_passes("cindrath_death_run", run_game);
}
