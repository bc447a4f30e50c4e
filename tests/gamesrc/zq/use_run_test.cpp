// The program on the sample level: the door's trigger made a use-key
// switch, the player walks up to the door with the forward key (I), the
// door stays shut while the body stands before it, and the use key (E)
// opens it: the trigger fires for the player's body and the door's slab
// rises. "quit" ends it with exit code 0.
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/player/controlconfig.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_settings.h"
#include "gamesrc/trigger/trigger.h"
#include "tests/support/program_child.h"
#include "tools/file_writer.h"
#include "tools/levels/sample_level.h"
#include "tools/players_cfg_writer.h"
#include "ysdk/console/console.h"

#include <cmath>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;
constexpr int KEY_I = 23, KEY_E = 18;
constexpr float HALF_PI = 1.5707964f;

run_log run;

enum phase { START, WALK, BEFORE_DOOR, USED, QUITTING };
phase at = START;
int game_frames = 0, phase_frames = 0;
float used_at = 0.0f;

void go(phase next) {
    at = next;
    phase_frames = 0;
}

object *slab() {
    object *o = obj_find_by_uid(SAMPLE_UID_CORRIDOR_DOOR_BRUSH);
    return o && o->type == OBJ_MOVER_BRUSH ? o : nullptr;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    ++game_frames;
    ++phase_frames;
    entity *body = player_get_entity(local_player);
    trigger *t = trigger_find_by_uid(SAMPLE_UID_DOOR_TRIGGER);
    mover *door = mover_find_by_uid(SAMPLE_UID_CORRIDOR_DOOR);
    if (at != QUITTING && (!body || !t || !door || !slab())) {
        run.check(false, "the body, the door's trigger, the door or its slab is missing");
        quit(at);
        return;
    }
    switch (at) {
    case START:
        if (game_frames < 5) break;
        // Only the use key sets the door off now.
        t->flags |= TRIGGER_USE_KEY;
        // In the hall, east of the pillar, facing the corridor's door.
        obj_set_pos(body, {9, body->pos.y, 8});
        body->motion.angles.heading = HALF_PI;
        push_key(SDL_SCANCODE_I, true);
        go(WALK);
        break;
    case WALK:
        if (body->pos.x < 13.5f && phase_frames < 300) break;
        push_key(SDL_SCANCODE_I, false);
        run.check(body->pos.x >= 13.5f && std::fabs(body->pos.z - 8.0f) < 1.5f,
                  "the body did not reach the door: at " + std::to_string(body->pos.x) + "," +
                      std::to_string(body->pos.z));
        go(BEFORE_DOOR);
        break;
    case BEFORE_DOOR:
        if (phase_frames < 30) break;
        run.check(door->target == -1 && t->activation_count == 0,
                  "the door opened without the use key");
        tap(SDL_SCANCODE_E);
        used_at = level.level_time;
        go(USED);
        break;
    case USED: {
        const bool open = slab()->pos.y >= SAMPLE_DOOR_CLOSED.y + SAMPLE_DOOR_RISE - 0.01f;
        if (!open && level.level_time - used_at < 5.0f) break;
        run.check(t->activation_count == 1, "the use key fired the trigger " +
                                                std::to_string(t->activation_count) + " times");
        run.check(door->trigger == t->handle, "the door does not know the trigger that opened it");
        run.check(open, "the door did not open: its slab is at " + std::to_string(slab()->pos.y));
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

void write_settings(const std::string &root) {
    players_cfg_fields f;
    f.header_name = f.name = "Tester";
    f.num_controls = 28;
    f.bindings[CONTROL_FORWARD][0] = KEY_I;
    f.bindings[CONTROL_USE][0] = KEY_E;
    const std::vector<uint8_t> bytes = players_cfg_build(f);
    file_write(root + "/" + PLAYERS_CFG_NAME, bytes.data(), bytes.size());
}

int start_run(const std::string &root) {
    write_settings(root);
    return run_sample_level(root, W, H, trace);
}

} // namespace

TEST(UseRun, ThePlayerWalksToTheDoorAndTheUseKeyOpensIt) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played("cindrath_use_run", start_run, at, run.why);
}
