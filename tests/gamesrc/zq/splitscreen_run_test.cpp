// The program on the sample content from its main menu into a split-screen
// game on "dm01.zql": a second local player is made, each player gets a body
// at a respawn point and half of the screen, a dark band parts the two
// views, the first player is the one whose controls are read, and with both
// put in the hall facing each other each view holds the other player's
// body. Player 1 killed comes back: once its body is gone and a second has
// passed, the fire button asks for a respawn and the next frame gives it a
// new body at a respawn point. "quit" ends it.
#include "gamesrc/entity/entity.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/multi_rules/multi_splitscreen.h"
#include "gamesrc/object/obj_damage.h"
#include "gamesrc/object/obj_damage_type.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/player/player.h"
#include "tests/support/program_child.h"
#include "ysdk/console/console.h"
#include "ysdk/timer/timestamp.h"

#include <cmath>
#include <utility>
#include <string>

namespace {

using namespace program_child;

constexpr int W = 640, H = 480;

run_log run;

int frames = 0, menu_frames = 0, game_frames = 0;
bool started = false, quitting = false;
// After the views: player 1 killed, its body gone, then back.
enum phase { VIEWS, DYING, DEAD, ASKED };
phase at = VIEWS;
int phase_frames = 0, gone_at_ms = 0;
obj_handle first_body = -1;

void go(phase next) {
    at = next;
    phase_frames = 0;
}

void quit() {
    console_execute("quit");
    quitting = true;
}

// Player 1's death and its return by the fire button.
void respawn_step(entity *one) {
    player *p = local_players[0];
    ++phase_frames;
    switch (at) {
    case VIEWS:
        break;
    case DYING:
        if (one && phase_frames < 600) break;
        run.check(!one, "player 1's killed body never went");
        gone_at_ms = timestamp_game_now();
        go(DEAD);
        break;
    case DEAD:
        run.check(!one, "a body came back before it was asked for");
        if (timestamp_game_now() - gone_at_ms < 1100) break;
        run.check(p->split_time_dead > 1.0f,
                  "the time dead does not grow: " + std::to_string(p->split_time_dead));
        push_button(SDL_BUTTON_LEFT, true);
        go(ASKED);
        break;
    case ASKED:
        if (!one && phase_frames < 120) break;
        push_button(SDL_BUTTON_LEFT, false);
        run.check(one && one->handle != first_body && one->life > 0.0f,
                  "the fire button did not bring player 1 back");
        run.check(p->split_respawn_request == 0 && p->split_time_dead == 0.0f,
                  "the respawn request was not taken");
        quit();
        break;
    }
}

int lit_pixels(int y0, int y1) {
    int n = 0;
    for (int y = y0 + 4; y < y1; y += 8)
        for (int x = 4; x < W; x += 8) {
            rgb c = pixel_at(x, y);
            n += c.r + c.g + c.b > 30;
        }
    return n;
}

// Turns a body to look at a point level with it.
void face(entity *e, const vector &at) {
    vector f = at - e->pos;
    f.y = 0;
    vector_normalize(f);
    matrix m;
    matrix_from_fvec(m, f);
    e->orient = e->eye_orient = e->physics_info.cur_orient = e->physics_info.goal_orient = m;
    e->motion.angles = {0, std::atan2(f.x, f.z), 0};
    e->motion.head = {};
}

void place(entity *e, const vector &at) {
    obj_set_pos(e, at);
    obj_update_room(e);
}

void trace(const char *step) {
    std::string s = step;
    if (s == "game_constants_read") game_give_focus();
    if (s == "frametime_do_frame" && ++frames > 4000) {
        run.check(false, "gave up in state " + std::to_string(gameseq_get_state()));
        gameseq_set_state(GS_QUIT, true);
    }
    if (s != "game_end_frame" || quitting) return;
    if (!started && gameseq_get_state() == GS_MAIN_MENU && ++menu_frames > 5) {
        started = true;
        level_request_load("dm01.zql", "");
        gameseq_set_state(GS_START_SPLITSCREEN, false);
        return;
    }
    if (gameseq_get_state() != GS_SPLITSCREEN_GAME) return;
    ++game_frames;
    entity *one = local_player_count == 2 ? player_get_entity(local_players[0]) : nullptr;
    entity *two = local_player_count == 2 ? player_get_entity(local_players[1]) : nullptr;
    if (at != VIEWS) {
        respawn_step(one);
        return;
    }
    if (game_frames == 3) {
        run.check(splitscreen_active(), "the split screen is not active");
        run.check(one && two, "the two local players have no bodies");
        if (!one || !two) {
            console_execute("quit");
            quitting = true;
            return;
        }
        run.check(splitscreen_input_player() == local_players[0], "the input player");
        run.check(local_players[0]->view_y == 0 && local_players[0]->view_h == 214,
                  "player 1's view is not above the band");
        run.check(local_players[1]->view_y == 234 && local_players[1]->view_h == H - 234,
                  "player 2's view is not below the band");
        // Both into the hall, at its two ends, each facing the other.
        place(one, {2, 0.1f, 14});
        place(two, {14, 0.1f, 14});
        face(one, two->pos);
        face(two, one->pos);
        return;
    }
    if (game_frames < 10) return;
    // Bodies are not drawn yet: each view is checked to hold the other body,
    // in its field of view with nothing of the level between.
    for (auto [from, to] : {std::pair{one, two}, std::pair{two, one}}) {
        if (!from || !to) break;
        vector eye = from->pos;
        obj_get_eye_pos(from, eye);
        vector at = to->pos - eye;
        vector_normalize(at);
        collide_info hit;
        run.check(vector_dot(at, from->eye_orient.fvec) > 0.9f,
                  "a player looks away from the other");
        run.check(!collide_line_level(eye, to->pos + vector{0, 1, 0}, 0, &hit),
                  "the level stands between the players");
    }
    run.check(lit_pixels(0, 200) > 200, "the top view is not drawn");
    run.check(lit_pixels(250, H) > 200, "the bottom view is not drawn");
    for (int x : {10, 320, 630}) {
        rgb c = pixel_at(x, 215);
        run.check(c.r + c.g + c.b < 30,
                  "the band between the views at x " + std::to_string(x) + " is " + describe(c));
    }
    run.check(!splitscreen_is_game_over(), "a game without limits ended");
    if (!one) {
        quit();
        return;
    }
    first_body = one->handle;
    obj_apply_damage(one->handle, 10000.0f, -1, DAMAGE_EXPLOSIVE, nullptr, -1, true);
    go(DYING);
}

[[noreturn]] void run_game(const std::string &root) {
    int result = run_program(root, W, H, trace);
    run.check(result == 0, "zq_main returned " + std::to_string(result));
    run.check(quitting, "the split-screen game never ran");
    run.check(at == ASKED, "stopped in phase " + std::to_string(at));
    end_child(run.why);
}

} // namespace

TEST(SplitScreenRun, TwoLocalPlayersShareTheScreenSeeEachOtherAndComeBackFromDeath) {
    SKIP_UNLESS(sample_root_built(), "the runnable root is not built");
    expect_child_passes("cindrath_splitscreen", run_game);
}
