// The program started with "-level quarry01" on the sample content flies
// its shots through the game's own frames: a scripted shot of the Drill
// against the hall's wall cuts a crater there, so that the line it flew
// afterwards reaches into the rock; a rifle shot down the corridor breaks
// its window; a grenade of the launcher shot at the floor by the corridor hurts a civilian beside
// it, but not one in the corridor behind the wall, just as near; "quit" ends it with exit code 0.
// Until the level reader places entities, the entity frame keeps them on
// their feet and their damage module lands, the test makes them, holds them
// where it puts them and, where no damage hook is filled yet, takes off
// the damage that reaches them.
#include "g_solid/delvecut.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"

#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, DRILLING, CUTTING, GLAZING, BLASTING, QUITTING };
phase at = START;
int game_frames = 0, waited = 0;
obj_handle beside = -1, behind = -1;
float beside_life = 0.0f, behind_life = 0.0f;

// The hall's west wall, from where the Drill is held.
const vector drill_from{2, 1.5f, 2};
const vector drill_dir{-1, 0, 0};
// The floor of the hall by the corridor, and two civilians as near to it:
// one in the hall, one in the corridor with rock between.
const vector blast_above{15, 1.5f, 12};
const vector beside_at{13, 0.5f, 12};
const vector behind_at{18, 0.5f, 9};

// How far the line of the Drill's shot reaches before it meets the level.
float wall_reach() {
    collide_info hit;
    if (!collide_line_level(drill_from, drill_from + drill_dir * 6.0f, 0, &hit)) return 6.0f;
    return vector_distance(drill_from, hit.pos);
}

// Held still half a unit up: the creation's probe sets the sample figure's
// origin a little under the floor, where no blast can see it.
obj_handle civilian(const vector &p) {
    entity *e = entity_create_named("civilian", "civilian", -1, p, facing({0, 0, 1}), 0, -1);
    run.check(e != nullptr, "a civilian could not be made");
    if (!e) return -1;
    obj_set_pos(e, p);
    e->physics_info.flags &= ~PF_ACTIVE;
    return e->handle;
}

float life_of(obj_handle h) {
    object *o = obj_from_handle(h);
    return o ? o->life : -1.0f;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        const int drill = weapon_lookup("Drill");
        run.check(wall_reach() < 2.1f, "the hall's wall is not where the Drill stands");
        run.check(entity_hook.weapon_create &&
                      entity_hook.weapon_create(drill, -1, drill_from, facing(drill_dir), 0),
                  "the Drill's shot was not made");
        at = DRILLING;
        break;
    }
    case DRILLING:
        if (obj_type_first(OBJ_WEAPON) && ++waited < 60) break;
        run.check(delvecut_get_num_queued() + delvecut_is_busy() > 0,
                  "the Drill asked for no crater");
        waited = 0;
        at = CUTTING;
        break;
    case CUTTING: {
        if ((delvecut_is_busy() || delvecut_get_num_queued()) && ++waited < 600) break;
        const float reach = wall_reach();
        run.check(reach > 2.3f,
                  "the wall was not cut: the line stops " + std::to_string(reach) + " units out");
        // From inside the corridor, at the window across it.
        run.check(glass_pane_count() == 1 && glass_broken_count() == 0, "no whole pane to shoot");
        run.check(entity_hook.weapon_create(weapon_lookup("Assault Rifle"), -1, {18.2f, 2, 8},
                                            facing({1, 0, 0}), 0),
                  "the rifle's shot was not made");
        waited = 0;
        at = GLAZING;
        break;
    }
    case GLAZING: {
        if (obj_type_first(OBJ_WEAPON) && ++waited < 60) break;
        run.check(glass_broken_count() == 1, "the rifle's shot left the window whole");
        if (!obj_type_table[OBJ_ENTITY].damage)
            obj_type_table[OBJ_ENTITY].damage = [](object *o, float amount, obj_handle, int,
                                                   const collide_info *, int) {
                o->life -= amount;
                return amount;
            };
        beside = civilian(beside_at);
        behind = civilian(behind_at);
        beside_life = life_of(beside);
        behind_life = life_of(behind);
        const int launcher = weapon_lookup("Grenade Launcher");
        run.check(entity_hook.weapon_create &&
                      entity_hook.weapon_create(launcher, -1, blast_above, facing({0, -1, 0}), 0),
                  "the grenade was not made");
        waited = 0;
        at = BLASTING;
        break;
    }
    case BLASTING:
        if (obj_type_first(OBJ_WEAPON) && ++waited < 60) break;
        run.check(life_of(beside) < beside_life - 1.0f,
                  "the civilian beside the blast kept " + std::to_string(life_of(beside)));
        run.check(life_of(behind) == behind_life,
                  "the civilian behind the wall lost life: " + std::to_string(life_of(behind)));
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(ProjectileRun, TheDrillCutsACraterARifleBreaksTheWindowAndAGrenadeHurtsWhatNoWallShields) {
    expect_sample_level_played("cindrath_projectile_run", 320, 240, trace, at, run.why);
}
