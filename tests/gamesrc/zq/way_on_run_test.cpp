// The program plays the sample level's script to its end: the player's
// body stepping into the trigger at the yard's far end counts the goal of
// reaching it; the goal check then lights the spare lamp by the corridor,
// sends the guard to the steps as a friend, and a second later loads the
// lower workings. The body comes along: the same body stands at the second
// level's arrival marker as it stood by the event that loaded it, set up as
// a body placed in a level, and the game plays on there. The same event made
// to take the player alone, set off in the quarry's hall, puts the body in
// the cavern (which lies over the same ground) where it stood and as it
// faced, not at the marker.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_light.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/strings/str_util.h"

#include <cmath>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, COUNTING, LEAVING, ARRIVED, QUITTING };
phase at = START;
int game_frames = 0, level2_frames = 0;
obj_handle body_handle = -1;
// Where the body stood from the Load_Level event.
vector offset{0, 0, 0};
// The event takes the player alone; where the body stood, and its forward
// axis, in the last frame of the quarry.
bool alone = false;
vector stood{0, 0, 0}, facing{0, 0, 1};
// A spot of the hall that the cavern covers too, clear of what it holds.
const vector HALL_SPOT{8, 0, 4};

entity *body() {
    return local_player ? player_get_entity(local_player) : nullptr;
}

// The body stands still at a spot of the level.
void put_body(entity *b, const vector &at) {
    obj_set_pos(b, at);
    b->last_pos = at;
    b->physics_info.cur_pos = b->physics_info.goal_pos = at;
    b->physics_info.velocity = {0, 0, 0};
    obj_update_room(b);
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    game_frames++;
    entity *b = body();
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        run.check(b != nullptr, "the player has no body");
        if (!b) {
            quit(at);
            break;
        }
        body_handle = b->handle;
        if (alone) {
            event *leave = event_find_by_uid(SAMPLE_UID_TO_LOWER_WORKINGS);
            run.check(leave && leave->type == EVENT_LOAD_LEVEL,
                      "the level has no Load_Level event");
            if (!leave || leave->type != EVENT_LOAD_LEVEL) {
                quit(at);
                break;
            }
            put_body(b, {HALL_SPOT.x, b->pos.y, HALL_SPOT.z});
            static_cast<event_load_level *>(leave)->player_only = true;
            event_activate(leave, -1, -1, true);
            at = LEAVING;
            break;
        }
        level_light *lamp = level_find_light(SAMPLE_UID_SPARE_LIGHT);
        run.check(lamp && !lamp->on, "the spare lamp is lit before the yard is reached");
        event_goal *goal = event_goal_find(SAMPLE_YARD_GOAL);
        run.check(goal && goal->current == 0, "the yard's goal is missing or counted already");
        // Into the trigger at the yard's far end.
        put_body(b, {SAMPLE_EXIT_TRIGGER.x, 4.0f + SAMPLE_PLAYER_START.y, SAMPLE_EXIT_TRIGGER.z});
        at = COUNTING;
        break;
    }
    case COUNTING: {
        event_goal *goal = event_goal_find(SAMPLE_YARD_GOAL);
        if (!goal || goal->current < 1) break;
        level_light *lamp = level_find_light(SAMPLE_UID_SPARE_LIGHT);
        run.check(lamp && lamp->on, "the goal check did not light the spare lamp");
        entity *guard = entity_find_by_uid(SAMPLE_UID_GUARD);
        run.check(guard && guard->team == 2, "the guard was not made a friend");
        event *leave = event_find_by_uid(SAMPLE_UID_TO_LOWER_WORKINGS);
        run.check(leave != nullptr, "the level has no Load_Level event");
        if (leave && b) offset = b->pos - leave->pos;
        run.check(str_icmp(level.current_file_name, SAMPLE_LEVEL_NAME) == 0,
                  "the level changed before its delay");
        at = LEAVING;
        break;
    }
    case LEAVING:
        if (str_icmp(level.current_file_name, SAMPLE_LEVEL2_NAME) != 0) {
            if (b) {
                stood = b->pos;
                facing = b->orient.fvec;
                // The placement in the next level sets it back.
                b->handgun_spread_factor = 3.0f;
            }
            break;
        }
        at = ARRIVED;
        [[fallthrough]];
    case ARRIVED: {
        if (++level2_frames == 1) {
            run.check(b && b->handle == body_handle, "the player's body did not come along");
            event *marker = event_find_by_name(SAMPLE_ARRIVAL_MARKER);
            run.check(marker != nullptr, "the lower workings have no arrival marker");
            if (b && alone) {
                run.check(vector_distance(b->pos, stood) < 0.05f,
                          "the body stands " + std::to_string(vector_distance(b->pos, stood)) +
                              " from where it stood");
                run.check(vector_distance(b->orient.fvec, facing) < 1e-3f,
                          "the body is turned another way");
            } else if (b && marker) {
                const vector want = marker->pos + offset;
                run.check(std::fabs(b->pos.x - want.x) < 0.5f &&
                              std::fabs(b->pos.z - want.z) < 0.5f,
                          "the body arrived at " + std::to_string(b->pos.x) + ", " +
                              std::to_string(b->pos.z));
            }
            if (b) {
                run.check(b->room != nullptr, "the body is in no room of the new level");
                run.check(b->handgun_spread_factor == 1.0f, "the body was not set up as placed");
            }
            run.check(!(b && (b->object::flags & (OF_PERSISTENT | OF_DEAD))),
                      "the body is still marked carried, or dead");
        }
        if (level2_frames < 30) break;
        run.check(body() && body()->handle == body_handle, "the body was lost on the new level");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(WayOnRun, TheYardsScriptLoadsTheLowerWorkingsWithThePlayer) {
    alone = false;
    expect_sample_level_played("cindrath_way_on_run", 640, 480, trace, at, run.why);
}

TEST(WayOnRun, ATransitionOfThePlayerAloneKeepsWhereTheBodyStood) {
    alone = true;
    expect_sample_level_played("cindrath_way_on_alone_run", 320, 240, trace, at, run.why);
}
