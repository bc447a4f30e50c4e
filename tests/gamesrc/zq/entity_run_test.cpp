// The program started with "-level quarry01" on the sample content moves an
// entity by its own frame and the movement physics: made in the hall (the
// level reader does not place entities yet), it runs along the corridor
// through the door (which it opens as a player would whenever it comes up to
// it closed) and the window (shot out first), jumps up the stair into the
// yard, comes back down, walks through the hall into the flooded room and
// swims there. The test is the walker's AI: in the entity frame's AI call it
// steers it through its movement inputs and jumps, while every other entity
// runs the real AI. A second entity given no orders stands where it was made
// all the while, as the AI's default mode says; the level's guard may walk.
#include "g_solid/types.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/ai/ai_frame.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/obj_hooks.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/zq/zq.h"
#include "tests/support/program_child.h"
#include "tests/support/stand_ins.h"
#include "ysdk/console/console.h"
#include "tools/levels/sample_level.h"
#include "ysdk/os/cmdline.h"

#include <cmath>
#include <filesystem>
#include <string>

namespace {

using namespace program_child;

run_log run;

struct leg {
    vector to;
    bool up; // reached once it stands this high past the point
};

// Hall, corridor, the stair's foot, the yard; back down and through the
// hall to the flooded room's doorway and into the water.
const leg path[] = {
    {{14, 0, 8}, false}, {{27, 0, 8}, false}, {{29, 0, 8}, false}, {{38, 4, 8}, true},
    {{29, 0, 8}, false}, {{15, 0, 8}, false}, {{8, 0, 14}, false}, {{8, 0, 24}, false},
};
constexpr int LEGS = sizeof path / sizeof path[0];

enum phase { START, WALKING, QUITTING };
phase at = START;
int frames = 0, game_frames = 0, leg_at = 0, swim_frames = 0;
int32_t walker = -1, bystander = -1;
float highest = 0.0f;
const vector BYSTANDER_AT{3, 0.2f, 12};
void (*real_ai)(entity *) = nullptr;

std::string where(const entity *e) {
    return "at " + std::to_string(e->pos.x) + "," + std::to_string(e->pos.y) + "," +
           std::to_string(e->pos.z) + " mode " + std::to_string(entity_movemode_id(e)) + " flags " +
           std::to_string(e->flags) + " room " + std::to_string(e->room ? e->room->index : -1);
}

bool reached(const entity *e, const leg &l) {
    const float dx = l.to.x - e->pos.x, dz = l.to.z - e->pos.z;
    if (l.up) return e->pos.x > l.to.x - 1.5f && e->pos.y > l.to.y - 0.5f;
    return dx * dx + dz * dz < 0.7f * 0.7f;
}

// Only players set off the door's trigger: the walker opens the door itself
// when it stands before it and the door rests.
void open_door(const entity *e) {
    mover *door = mover_find_by_uid(SAMPLE_UID_CORRIDOR_DOOR);
    if (!door || door->target != -1) return;
    if (std::fabs(e->pos.x - SAMPLE_DOOR_CLOSED.x) < 4.0f && std::fabs(e->pos.z - 8.0f) < 2.0f)
        mover_activate(door->handle, -1, e->handle);
}

void steer(entity *e) {
    open_door(e);
    if (leg_at >= LEGS) {
        e->ai.move_input = {0, 0, 0};
        return;
    }
    const leg &l = path[leg_at];
    if (reached(e, l)) {
        ++leg_at;
        return;
    }
    vector d{l.to.x - e->pos.x, 0, l.to.z - e->pos.z};
    vector_normalize_safe(d);
    // A body that falls while it pushes into a riser can hang on it; as an
    // AI would, it steps back from the wall for a moment and tries again.
    static vector last{0, 0, 0};
    static int hanging = 0, backing = 0;
    const bool still = vector_distance(last, e->pos) < 0.002f;
    last = e->pos;
    hanging = entity_movemode_id(e) == MOVEMODE_FALL && still ? hanging + 1 : 0;
    if (hanging > 10) backing = 15;
    // The body faces +z with no turn: its own axes are the world's.
    e->ai.move_input = backing > 0 ? d * -1.0f : d;
    if (backing > 0) {
        --backing;
        return;
    }
    // Up the stair a step at a time: a jump each time it stands.
    if (l.to.y > e->pos.y + 0.3f && entity_movemode_id(e) == MOVEMODE_RUN) entity_jump(e);
}

// The walker is steered by the test, every other entity by its AI.
void think(entity *e) {
    if (e->handle == walker)
        steer(e);
    else if (real_ai)
        real_ai(e);
}

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 6000) {
        const entity *e = entity_from_handle(walker);
        run.check(false, "gave up on leg " + std::to_string(leg_at) + (e ? " " + where(e) : ""));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame") return;
    if (gameseq_get_state() == GS_GAMEPLAY) game_frames++;
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        const matrix facing{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        entity *e = entity_create_named("miner1", "walker", -1, {12, 0.2f, 8}, facing, 0, -1);
        run.check(e != nullptr, "the entity could not be made");
        if (!e) {
            quit(at);
            break;
        }
        // The window across the corridor is shot out first, from past the
        // door.
        collide_info hit;
        const vector from{SAMPLE_PANE_MIN.x - 2.0f, 2, 8}, to{26, 2, 8};
        run.check(collide_line_level(from, to, 0, &hit) && hit.face, "no window in the corridor");
        if (hit.face) glass_weapon_hit(hit.face, hit.pos, vector{1, 0, 0});
        // Stepped and animated out of the view too.
        e->flags2 |= EF2_ALWAYS_ANIMATE;
        entity_set_run(e);
        walker = e->handle;
        real_ai = ai_do_frame_timed;
        run.check(obj_type_table[OBJ_ENTITY].move != nullptr, "the entity frame runs no AI");
        STAND_IN_SET(ai_do_frame_timed, think);
        entity *b = entity_create_named("miner1", "bystander", -1, BYSTANDER_AT, facing, 0, -1);
        run.check(b != nullptr, "the bystander could not be made");
        if (b) {
            b->flags2 |= EF2_ALWAYS_ANIMATE;
            bystander = b->handle;
        }
        at = WALKING;
        break;
    }
    case WALKING: {
        entity *e = entity_from_handle(walker);
        run.check(e != nullptr, "the entity is gone");
        if (!e) {
            quit(at);
            break;
        }
        run.check(std::isfinite(e->pos.x) && std::isfinite(e->pos.y) && std::isfinite(e->pos.z),
                  "the entity's position is not a number");
        highest = std::max(highest, e->pos.y);
        if (leg_at >= LEGS - 1 && entity_is_swimming(e)) ++swim_frames;
        if (swim_frames < 30) break;
        run.check(highest > 3.5f, "it never stood in the yard: " + std::to_string(highest));
        run.check(e->flags & EF_IN_LIQUID, "swimming out of the water");
        run.check(e->room && e->room->has_liquid, "not in the flooded room");
        if (const entity *b = entity_from_handle(bystander)) {
            const float dx = b->pos.x - BYSTANDER_AT.x, dz = b->pos.z - BYSTANDER_AT.z;
            run.check(dx * dx + dz * dz < 0.25f, "the bystander without orders moved: " + where(b));
            run.check(b->ai.mode != 0, "the bystander's AI never ran");
        } else {
            run.check(false, "the bystander is gone");
        }
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

[[noreturn]] void run_game(const std::string &root) {
    char line[] = "-level quarry01";
    cmdline_parse(line, false);
    int result = run_program(root, 320, 240, trace);
    run.check(result == 0, "zq_main returned " + std::to_string(result));
    run.check(at == QUITTING,
              "stopped in phase " + std::to_string(at) + " on leg " + std::to_string(leg_at));
    end_child(run.why);
}

} // namespace

TEST(EntityRun, AnEntityClimbsTheStairAndSwimsInTheFloodedRoom) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_child_passes("cindrath_entity_run", run_game);
}
