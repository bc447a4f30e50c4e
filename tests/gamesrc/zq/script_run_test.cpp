// The program started with "-level quarry01" plays the sample level's
// script: the auto trigger switches the hall's level sound on as the level
// starts, and a player walking (a body moved by the physics at walking pace)
// into the box before the corridor sets off the event that, half a second
// later, opens the corridor's door. Movers and level sounds are not in the
// game yet: the door is a stand-in object of the mover type with the door's
// uid, and their hooks record what they are asked.
#include "gamesrc/event/event.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/game_level.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/trigger/trigger.h"
#include "program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/os/cmdline.h"

#include <string>

namespace {

using namespace program_child;

std::string why;

void check(bool ok, const std::string &what) {
    if (!ok) why += what + "\n";
}

enum phase { START, WALKING, QUITTING };
phase at = START;
int frames = 0, game_frames = 0;

obj_handle door = -1, walker = -1;
int sounds_on = 0;
struct door_call {
    obj_handle mover = -1, source = -1, activator = -1;
    float level_time = 0.0f;
} opened;

// Before the level's records are read, so that the event's link finds it.
void place_door() {
    obj_create_info info;
    info.pos = {16, 2, 8};
    object *o = obj_create(OBJ_MOVER, 0, -1, info, 0, nullptr);
    check(o != nullptr, "no stand-in door");
    if (!o) return;
    o->uid = SAMPLE_UID_CORRIDOR_DOOR;
    door = o->handle;
    script_services.mover_activate = [](obj_handle m, obj_handle source, obj_handle by) {
        if (opened.mover == -1) opened = {m, source, by, level.level_time};
    };
    script_services.level_sound_switch = [](int32_t uid, bool on) {
        if (uid == SAMPLE_UID_HALL_SOUND && on) sounds_on++;
        return uid == SAMPLE_UID_HALL_SOUND;
    };
}

void start_walking() {
    obj_create_info info;
    // East of the hall's pillar, walking towards the corridor.
    info.pos = {10, 1, 8};
    info.velocity = {3, 0, 0};
    info.radius = 0.5f;
    info.physics_flags = PF_ACTIVE | PF_PAIRS;
    object *o = obj_create(OBJ_ENTITY, 0, -1, info, OF_PLAYER, nullptr);
    check(o != nullptr, "no walker");
    if (!o) return;
    walker = o->handle;
    obj_services.notify_changed(o);
}

void level_step(const char *step) {
    if (std::string(step) == "level_load") place_door();
}

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") give_focus();
    if (s == "frametime_do_frame" && ++frames > 3000) {
        check(false, "gave up in phase " + std::to_string(at));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame") return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START:
        if (game_frames < 3) break;
        check(sounds_on == 1, "the auto trigger switched the hall's sound on " +
                                  std::to_string(sounds_on) + " times");
        check(opened.mover == -1, "the door opened before anyone came");
        start_walking();
        at = WALKING;
        break;
    case WALKING: {
        if (opened.mover == -1) break;
        trigger *t = trigger_find_by_uid(SAMPLE_UID_DOOR_TRIGGER);
        event *e = event_find_by_uid(SAMPLE_UID_OPEN_DOOR_EVENT);
        check(t && e, "the script's trigger or event is missing");
        if (t && e) {
            check(e->source_handle == t->handle && e->activator_handle == walker,
                  "the event was not set off by the trigger for the walker");
            check(opened.mover == door, "the mover hook was not called with the door");
            check(opened.source == t->handle && opened.activator == walker,
                  "the door was not told who opened it");
            check(t->activation_count == 1,
                  "the trigger fired " + std::to_string(t->activation_count) + " times");
            float waited = opened.level_time - t->last_activation_time;
            check(waited > 0.45f, "the door opened after " + std::to_string(waited) + " s");
        }
        check(sounds_on == 1, "the hall's sound was switched on again");
        console_execute("quit");
        at = QUITTING;
        break;
    }
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_game(const std::string &root) {
    char line[] = "-level quarry01";
    cmdline_parse(line, false);
    game_level_trace = level_step;
    int result = run_program(root, 640, 480, trace);
    check(result == 0, "zq_main returned " + std::to_string(result));
    check(at == QUITTING, "stopped in phase " + std::to_string(at));
    end_child(why);
}

} // namespace

TEST(ScriptRun, WalkingIntoTheTriggerOpensTheDoor) {
    if (!sample_root_built() || !std::filesystem::exists(game_root + "/levels1.ypp"))
        GTEST_SKIP() << "the runnable root is not built";
    expect_child_passes("cindrath_script_run", run_game);
}
