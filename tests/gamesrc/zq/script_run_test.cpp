// The program started with "-level quarry01" plays the sample level's
// script: the auto trigger switches the hall's level sound on as the level
// starts, and a player walking (a body moved by the physics at walking pace)
// into the box before the corridor sets off the event that, half a second
// later, opens the corridor's door: the door mover's brush slides up. The
// lift in the hall's corner, started by its own auto trigger, carries the
// crate the level stands on it. Level sounds are not in the game yet:
// their hook records what it is asked.
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gameplay/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_sound.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/object/obj_pair.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/program_child.h"
#include "tests/support/stand_ins.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/os/cmdline.h"

#include <cmath>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, WALKING, OPENING, RIDING, QUITTING };
phase at = START;
int game_frames = 0;

obj_handle walker = -1, crate = -1;
int sounds_on = 0;
float door_started = -1.0f;
float highest_lift = -1e9f;
bool down_again = false; // at the bottom after it was at the top
int ride_checks = 0;

object *brush(int32_t uid) {
    object *o = obj_find_by_uid(uid);
    return o && o->type == OBJ_MOVER_BRUSH ? o : nullptr;
}

// Before the level's records are read: the level sound's hook.
void listen_for_sounds() {
    STAND_IN_SET(level_sound_switch, [](int32_t uid, bool on) {
        if (uid == SAMPLE_UID_HALL_SOUND && on) sounds_on++;
        return uid == SAMPLE_UID_HALL_SOUND;
    });
}

void start_walking() {
    obj_create_info info;
    // East of the hall's pillar, walking towards the corridor.
    info.pos = {10, 1, 8};
    info.velocity = {3, 0, 0};
    info.radius = 0.5f;
    info.physics_flags = PF_ACTIVE | PF_PAIRS;
    object *o = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    run.check(o != nullptr, "no walker");
    if (!o) return;
    walker = o->handle;
    obj_notify_changed(o);
}

void level_step(const char *step) {
    if (std::string(step) == "level_load") listen_for_sounds();
}

// The crate stays on the platform while the lift goes up and down.
void watch_lift() {
    object *lift = brush(SAMPLE_UID_LIFT_BRUSH);
    object *c = obj_from_handle(crate);
    if (!lift || !c) return;
    float gap = c->pos.y - lift->pos.y;
    if (std::fabs(gap - SAMPLE_LIFT_HALF_HEIGHT) > 0.01f)
        run.check(false, "the crate is " + std::to_string(gap) + " above the lift");
    highest_lift = std::max(highest_lift, lift->pos.y);
    if (highest_lift >= SAMPLE_LIFT_BOTTOM.y + SAMPLE_LIFT_RISE - 0.01f &&
        lift->pos.y <= SAMPLE_LIFT_BOTTOM.y + 0.01f)
        down_again = true;
    ride_checks++;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    if (at != START && at != QUITTING) watch_lift();
    mover *door = mover_find_by_uid(SAMPLE_UID_CORRIDOR_DOOR);
    object *slab = brush(SAMPLE_UID_CORRIDOR_DOOR_BRUSH);
    switch (at) {
    case START:
        if (game_frames < 3) break;
        run.check(door && slab, "the door or its brush is missing");
        run.check(sounds_on == 1, "the auto trigger switched the hall's sound on " +
                                      std::to_string(sounds_on) + " times");
        run.check(door && door->target == -1, "the door opened before anyone came");
        if (object *c = obj_find_by_uid(SAMPLE_UID_LIFT_RIDER)) crate = c->handle;
        run.check(crate != -1, "the level has no crate on the lift");
        if (object *c = obj_from_handle(crate))
            run.check(c->parent_handle == mover_find_by_uid(SAMPLE_UID_LIFT)->handle,
                      "the lift does not carry the crate");
        start_walking();
        at = WALKING;
        break;
    case WALKING: {
        if (!door || door->target == -1) break;
        door_started = level.level_time;
        trigger *t = trigger_find_by_uid(SAMPLE_UID_DOOR_TRIGGER);
        event *e = event_find_by_uid(SAMPLE_UID_OPEN_DOOR_EVENT);
        run.check(t && e, "the script's trigger or event is missing");
        if (t && e) {
            run.check(e->source_handle == t->handle && e->activator_handle == walker,
                      "the event was not set off by the trigger for the walker");
            run.check(door->trigger == t->handle,
                      "the door does not know the trigger that opened it");
            run.check(t->activation_count == 1,
                      "the trigger fired " + std::to_string(t->activation_count) + " times");
            float waited = door_started - t->last_activation_time;
            run.check(waited > 0.45f, "the door opened after " + std::to_string(waited) + " s");
        }
        at = OPENING;
        break;
    }
    case OPENING:
        if (!slab || slab->pos.y < SAMPLE_DOOR_CLOSED.y + SAMPLE_DOOR_RISE - 0.01f) {
            if (level.level_time - door_started > 3.0f) {
                run.check(false, "the door did not open in 3 s");
                at = RIDING;
            }
            break;
        }
        run.check(std::fabs(slab->pos.x - SAMPLE_DOOR_CLOSED.x) < 0.001f,
                  "the door moved sideways");
        at = RIDING;
        break;
    case RIDING:
        if (!down_again && level.level_time < 20.0f) break;
        run.check(highest_lift >= SAMPLE_LIFT_BOTTOM.y + SAMPLE_LIFT_RISE - 0.01f,
                  "the lift rose only to " + std::to_string(highest_lift));
        run.check(down_again, "the lift did not come down again");
        run.check(ride_checks > 30,
                  "the ride was watched " + std::to_string(ride_checks) + " times");
        run.check(sounds_on == 1, "the hall's sound was switched on again");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    char line[] = "-level quarry01";
    cmdline_parse(line, false);
    game_level_trace = level_step;
    return run_program(root, 640, 480, trace);
}

} // namespace

TEST(ScriptRun, TheTriggerOpensTheDoorAndTheLiftCarriesItsCrate) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played("cindrath_script_run", start_run, at, run.why);
}
