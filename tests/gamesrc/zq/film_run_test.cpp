// The program plays the sample level's film from its Cutscene event, made
// to hide the player: a dying body gets no film, a body in mid-jump does;
// while it plays the body is out of the picture (hidden, its headlamp as it
// was), every mesh at full detail and the view short; the film's end shows
// the body again and gives the view its far distance back. The film shows
// through a 16:9 band with a black line under it.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_move.h"
#include "gamesrc/event/event.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level_view.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/geom/mesh_render.h"

#include <string>

namespace {

using namespace program_child;

constexpr int W = 320, H = 240;
// The film shows through a 16:9 band, rows 30 to 209 here, with a black
// line two rows high under it.
constexpr int LINE_ROW = 210;
const rgb black{0, 0, 0};

run_log run;

enum phase { START, FILM, AFTER, QUITTING };
phase at = START;
int game_frames = 0, film_frames = 0;

entity *body() {
    return local_player ? player_get_entity(local_player) : nullptr;
}

// The Cutscene event sets off the film at once: whether it plays.
bool set_off_film(event *e) {
    event_activate(e, -1, -1, true);
    return cutscene_is_playing();
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at) || gameseq_get_state() != GS_GAMEPLAY) return;
    entity *b = body();
    switch (at) {
    case START: {
        // The level opens with the film as it is; it is not the one watched.
        if (cutscene_is_playing()) cutscene_stop();
        if (++game_frames < 5) break;
        event *e = event_find_by_uid(SAMPLE_UID_INTRO_CUTSCENE);
        cutscene *film = cutscene_find(SAMPLE_UID_INTRO_CUTSCENE);
        run.check(e && e->type == EVENT_CUTSCENE && film, "the level has no film to set off");
        run.check(b != nullptr, "the player has no body");
        if (!e || !film || !b) {
            quit(at);
            break;
        }
        film->hide_player = true;
        b->flags |= EF_DYING;
        run.check(!set_off_film(e), "a dying body gets the film");
        b->flags &= ~uint32_t(EF_DYING);
        entity_jump(b);
        run.check((b->flags & EF_JUMPING) != 0, "the body does not jump");
        run.check(set_off_film(e), "a body in mid-jump is refused the film");
        at = FILM;
        break;
    }
    case FILM:
        if (cutscene_is_playing()) {
            run.check(b && (b->object::flags & OF_HIDDEN), "the film does not hide the body");
            run.check(b && !(b->flags & EF_HEADLAMP), "the film switched the headlamp on");
            run.check(mesh_force_full_detail == 1, "the film's meshes are not at full detail");
            run.check(view_far == 31.25f, "the film's view reaches " + std::to_string(view_far));
            for (int x : {10, W / 2, W - 10})
                for (int y : {LINE_ROW, LINE_ROW + 1})
                    if (!near(pixel_at(x, y), black, 0))
                        run.check(false, "no black line under the film's band at " +
                                             std::to_string(x) + ", " + std::to_string(y));
            if (++film_frames > 1000) {
                run.check(false, "the film never ends");
                quit(at);
            }
            break;
        }
        run.check(film_frames > 0, "the film stopped at once");
        run.check(b && !(b->object::flags & OF_HIDDEN), "the body stays hidden after the film");
        run.check(mesh_force_full_detail == 0, "full detail outlasts the film");
        run.check(view_far == VIEW_FAR, "the view's far distance is not given back");
        at = AFTER;
        break;
    case AFTER:
        run.check(!near(pixel_at(W / 2, LINE_ROW), black, 0), "the film's line outlasts it");
        quit(at);
        break;
    case QUITTING:
        break;
    }
}

} // namespace

TEST(FilmRun, TheCutsceneEventHidesThePlayerUnlessItIsDying) {
    expect_sample_level_played("cindrath_film_run", W, H, trace, at, run.why, true);
}
