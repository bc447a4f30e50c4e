// The program plays the sample level; its Load_Level event, made to take
// the player alone, loads the lower workings: the player's body stands
// there where it stood in the quarry's hall (the cavern lies over the same
// ground), turned as it was, not at the arrival marker, set up as a body
// placed in a level, and the game plays on there.
#include "gamesrc/entity/entity.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/strings/str_util.h"

#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, LEAVING, ARRIVED, QUITTING };
phase at = START;
int game_frames = 0, level2_frames = 0;
obj_handle body_handle = -1;
// Where the body stood, and its forward axis, in the last frame of the quarry.
vector stood{0, 0, 0}, facing{0, 0, 1};
// A spot of the hall that the cavern covers too, clear of what the cavern
// holds.
const vector SPOT{8, 0, 4};

entity *body() {
    return local_player ? player_get_entity(local_player) : nullptr;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    game_frames++;
    entity *b = body();
    switch (at) {
    case START: {
        if (game_frames < 3) break;
        event *leave = event_find_by_uid(SAMPLE_UID_TO_LOWER_WORKINGS);
        run.check(b && leave && leave->type == EVENT_LOAD_LEVEL,
                  "no body, or no Load_Level event to take it");
        if (!b || !leave || leave->type != EVENT_LOAD_LEVEL) {
            quit(at);
            break;
        }
        vector spot = SPOT;
        spot.y = b->pos.y;
        obj_set_pos(b, spot);
        b->last_pos = spot;
        b->physics_info.velocity = {0, 0, 0};
        obj_update_room(b);
        body_handle = b->handle;
        static_cast<event_load_level *>(leave)->player_only = true;
        event_activate(leave, -1, -1, true);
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
    case ARRIVED:
        if (++level2_frames == 1) {
            run.check(b && b->handle == body_handle, "the player's body did not come along");
            if (b) {
                run.check(vector_distance(b->pos, stood) < 0.05f,
                          "the body stands " + std::to_string(vector_distance(b->pos, stood)) +
                              " from where it stood");
                run.check(vector_distance(b->orient.fvec, facing) < 1e-3f,
                          "the body is turned another way");
                run.check(b->room != nullptr, "the body is in no room of the new level");
                run.check(!(b->object::flags & (OF_PERSISTENT | OF_DEAD)),
                          "the body is still carried, or dead");
                run.check(b->handgun_spread_factor == 1.0f, "the body was not set up as placed");
            }
        }
        if (level2_frames < 30) break;
        run.check(body() && body()->handle == body_handle, "the body was lost on the new level");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(PlayerOnlyRun, ATransitionOfThePlayerAloneKeepsWhereTheBodyStood) {
    expect_sample_level_played("cindrath_player_only_run", 320, 240, trace, at, run.why);
}
