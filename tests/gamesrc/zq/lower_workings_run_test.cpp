// The program started with "-level quarry02" on the sample content. The
// lower workings hold what their script and classes offer: a guard down the
// tunnel with its riot shield raised before it, a scoped rifle, its rounds
// and a medical kit holding what their classes give, and the radio speaking
// as the player arrives. The body standing at the charge case with the use
// key opens the bomb-defuse puzzle; stepping into the tunnel's far end
// counts its goal and gives way to the end-game text of that name; the old
// cage ends the demo with the closing pictures, shown without the pointer.
// The guard's shield breaks under a shot, and shot dead without it the
// guard falls as any guard does: its body lies crouched as a corpse.
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/interface/endgame.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/player/player.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/entity/entity_hooks.h"
#include "gamesrc/entity/weapon_class.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/cmdline.h"
#include "ysdk/strings/str_util.h"

#include <cstring>
#include <string>

namespace {

using namespace program_child;

run_log run;
enum phase { START, RADIO, STEPPED, QUITTING };
phase at = START;
int game_frames = 0, phase_frames = 0, shown_frames = 0;

// What a run does once the level has started: look at its content, or
// take the body somewhere (pressing a key there) and wait for a state.
struct visit {
    const char *what;
    vector where;
    SDL_Scancode key; // SDL_SCANCODE_UNKNOWN: none
    int state;
};
const visit *going = nullptr;

entity *body() {
    return local_player ? player_get_entity(local_player) : nullptr;
}

void place_body(entity *b, const vector &where) {
    obj_set_pos(b, where);
    b->last_pos = where;
    b->physics_info.cur_pos = b->physics_info.goal_pos = where;
    b->physics_info.velocity = {0, 0, 0};
    obj_update_room(b);
}

// The guard holds its riot shield, shown, at its hand before it.
void check_shield_guard() {
    entity *g = entity_find_by_uid(SAMPLE_UID_SHIELD_GUARD);
    run.check(g != nullptr, "the lower workings have no shield guard");
    if (!g) return;
    run.check(g->ai.weapon >= 0 && g->ai.weapon == weapon_lookup("riot shield"),
              "the guard holds weapon " + std::to_string(g->ai.weapon));
    object *o = obj_from_handle(g->riot_shield);
    const clutter *shield = o && o->type == OBJ_CLUTTER ? static_cast<clutter *>(o) : nullptr;
    run.check(shield && str_icmp(clutter_class_of(shield)->name.c_str(), "riot_shield") == 0,
              "the guard carries no riot shield");
    if (!shield) return;
    run.check(!(shield->flags & OF_HIDDEN), "the guard's riot shield is hidden");
    const vector off = shield->pos - g->pos;
    run.check(vector_length(off) < 2.0f && vector_dot(off, g->orient.fvec) > 0.0f,
              "the riot shield is not at the guard's hand before it: " +
                  std::to_string(vector_dot(off, g->orient.fvec)) + " ahead, " +
                  std::to_string(vector_dot(off, g->orient.rvec)) + " right, " +
                  std::to_string(vector_dot(off, g->orient.uvec)) + " up");
}

void check_items() {
    for (int32_t uid :
         {SAMPLE_UID_LOWER_SNIPER, SAMPLE_UID_LOWER_SNIPER_AMMO, SAMPLE_UID_LOWER_KIT}) {
        const item *it = item_find_by_uid(uid);
        run.check(it != nullptr, "item " + std::to_string(uid) + " is not in the level");
        if (it)
            run.check(it->count == item_classes[it->class_index].count,
                      std::string(item_classes[it->class_index].class_name.c_str()) + " holds " +
                          std::to_string(it->count));
    }
}

void trace(const char *step) {
    if (!run.frame_ended(step, 4000, at)) return;
    const int state = gameseq_get_state();
    if (at == STEPPED) {
        ++phase_frames;
        if (state == going->state) {
            if (going->state == GS_END_GAME)
                run.check(std::strstr(endgame_get_text(), "The quarry falls silent") != nullptr,
                          std::string("the end-game text is ") + endgame_get_text());
            // The closing pictures are shown a while without the pointer.
            if (going->state == GS_UPSELL && ++shown_frames < 20) {
                if (!mouse_is_cursor_hidden()) {
                    run.check(false, "the pointer is drawn over the closing pictures");
                    quit(at);
                }
                return;
            }
            quit(at);
        } else if (phase_frames > 600) {
            run.check(false, std::string(going->what) + " never came; the game is in state " +
                                 std::to_string(state));
            quit(at);
        }
        return;
    }
    if (state != GS_GAMEPLAY || !level_is_loaded()) return;
    ++game_frames;
    switch (at) {
    case START:
        if (game_frames < 3) break;
        run.check(str_icmp(level.current_file_name, SAMPLE_LEVEL2_NAME) == 0,
                  "the level is not the lower workings");
        if (!going) {
            check_shield_guard();
            check_items();
            at = RADIO;
            break;
        }
        if (entity *b = body()) {
            place_body(b, going->where);
            if (going->key != SDL_SCANCODE_UNKNOWN) tap(going->key);
            at = STEPPED;
        } else {
            run.check(false, "the player has no body");
            quit(at);
        }
        break;
    case RADIO:
        // The radio speaks two seconds after the arrival.
        if (hud_persona_current >= 0) {
            run.check(hud_persona_current == hud_persona_find("Orin"),
                      "the radio's speaker is " + std::to_string(hud_persona_current));
            run.check(std::strstr(hud_personas[hud_persona_current].text, "charge case") != nullptr,
                      std::string("the radio says ") + hud_personas[hud_persona_current].text);
            quit(at);
        } else if (++phase_frames > 1200) {
            run.check(false, "the radio never spoke");
            quit(at);
        }
        break;
    case STEPPED:
    case QUITTING:
        break;
    }
}

int start_run(const std::string &root) {
    char line[] = "-level quarry02";
    cmdline_parse(line, false);
    return run_program(root, 320, 240, trace);
}

} // namespace

namespace fall {

run_log run;
enum phase { START, SHIELD_SHOT, SHOOTING, DYING, QUITTING };
phase at = START;
int frames = 0;

// A rifle round of the player's from four units before the guard at a point.
void shoot_at(const entity *guard, const vector &point) {
    const vector from = point + guard->orient.fvec * 4.0f;
    entity_hook.weapon_create(weapon_lookup("Sniper Rifle"), body()->handle, from,
                              facing(point - from), 0);
}

// The highest of a body's collision spheres: about 1.75 standing, 1.26
// crouched as the sample's death leaves it.
float top_of(const object *o) {
    float top = -1e9f;
    for (int i = 0; i < o->physics_info.spheres.count; ++i)
        top = std::max(top, o->physics_info.spheres[i].centre.y);
    return top;
}

void trace(const char *step) {
    if (!run.frame_ended(step, 3000, at)) return;
    if (gameseq_get_state() != GS_GAMEPLAY || !level_is_loaded() || !body()) return;
    ++frames;
    entity *guard = entity_find_by_uid(SAMPLE_UID_SHIELD_GUARD);
    switch (at) {
    case START:
        if (frames < 5 || !guard) break;
        if (object *shield = obj_from_handle(guard->riot_shield)) shoot_at(guard, shield->pos);
        frames = 0;
        at = SHIELD_SHOT;
        break;
    case SHIELD_SHOT:
        if (guard && guard->riot_shield != -1 && frames < 100) break;
        run.check(guard && guard->riot_shield == -1 && guard->life > 0.0f,
                  "the shot did not break the shield alone");
        frames = 0;
        at = SHOOTING;
        break;
    case SHOOTING:
        if (guard && !entity_is_dying(guard)) {
            if (frames % 60 == 1) shoot_at(guard, guard->pos + vector{0, 1.4f, 0});
            if (frames < 600) break;
        }
        run.check(!guard || entity_is_dying(guard), "the shots did not kill the guard");
        frames = 0;
        at = DYING;
        break;
    case DYING: {
        // The sample's death takes a second; five are plenty.
        if (guard && frames < 250) break;
        run.check(!guard, "the guard is still dying after " + std::to_string(frames) + " frames");
        const object *body_left = nullptr;
        for (object *o = obj_type_first(OBJ_CORPSE); o; o = obj_type_next(o))
            if (o->uid == SAMPLE_UID_SHIELD_GUARD) body_left = o;
        run.check(body_left && top_of(body_left) < 1.5f,
                  body_left ? "the corpse stands " + std::to_string(top_of(body_left)) + " high"
                            : std::string("no corpse lies where the guard died"));
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace fall

TEST(LowerWorkingsRun, TheShieldGuardTheItemsAndTheRadioAreThere) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played("cindrath_lower_workings", start_run, at, run.why);
}

TEST(LowerWorkingsRun, TheLevelsWaysOutOpenThePuzzleTheEndTextAndTheClosingPictures) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    static const visit visits[] = {
        {"the bomb-defuse puzzle", SAMPLE_CHARGE_TRIGGER - vector{0, 0.5f, 0}, SDL_SCANCODE_RETURN,
         GS_BOMB_DEFUSE},
        {"the end-game text", SAMPLE_TUNNEL_END - vector{0, 0.5f, 0}, SDL_SCANCODE_UNKNOWN,
         GS_END_GAME},
        {"the closing pictures", SAMPLE_CAGE - vector{0, 0.5f, 0}, SDL_SCANCODE_UNKNOWN, GS_UPSELL},
    };
    for (const visit &v : visits) {
        SCOPED_TRACE(v.what);
        going = &v;
        expect_played("cindrath_lower_workings", start_run, at, run.why);
    }
}

TEST(LowerWorkingsRun, AShieldGuardShotDeadWithoutItsShieldFalls) {
    SKIP_UNLESS(sample_level_built(), "the runnable root is not built");
    expect_played(
        "cindrath_lower_workings",
        [](const std::string &root) {
            char line[] = "-level quarry02";
            cmdline_parse(line, false);
            return run_program(root, 320, 240, fall::trace);
        },
        fall::at, fall::run.why);
}
