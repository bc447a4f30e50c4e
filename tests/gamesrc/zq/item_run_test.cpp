// The program started with "-level quarry01" on the sample content: a
// player's body walks from the start over the medical kit and the rifle that
// lie ahead of it; both are taken (life up, the rifle owned) and go from the
// level. The quick-save key keeps the guard standing further on; after its
// life, place and weapon change, the quick-load key brings back the level
// with the guard as it was saved, the player's body where it stood with its
// life and the rifle, and the two items still gone. Until the
// body walks by its controls, the test moves it.
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/player/player.h"
#include "gamesrc/entity/weapon_class.h"
#include "tests/support/program_child.h"
#include "tools/levels/sample_level.h"
#include "ysdk/console/console.h"

#include <filesystem>
#include <string>

namespace {

using namespace program_child;

run_log run;

enum phase { START, WALKING, SAVING, LOADING, QUITTING };
phase at = START;
int game_frames = 0, walk_frames = 0;
bool reloaded = false;
obj_handle body = -1;
int target = 0; // the item walked to
const int32_t walk_to[] = {SAMPLE_UID_FIRST_ITEM, SAMPLE_UID_FIRST_ITEM + 1};
vector guard_pos, body_pos;
float guard_life = 0, body_life = 0;
int guard_weapon = -1;

entity *guard() {
    object *o = obj_find_by_uid(SAMPLE_UID_GUARD);
    return o && o->type == OBJ_ENTITY && !(o->flags & OF_DEAD) ? static_cast<entity *>(o) : nullptr;
}

bool item_there(int32_t uid) {
    item *it = item_find_by_uid(uid);
    return it && !(it->flags & (OF_DEAD | OF_HIDDEN));
}

bool quick_save_written() {
    return std::filesystem::exists(run_root + "/savegame/quicksav.svl");
}

// The local player's body, set on the floor below the start, hurt and with
// no weapon.
bool ready_body() {
    entity *e = local_player ? entity_from_handle(local_player->entity_handle) : nullptr;
    collide_info floor;
    const vector start = level.player_start_pos;
    if (!e || !collide_line_level(start, start - vector{0, 10, 0}, 0, &floor)) return false;
    obj_set_pos(e, floor.pos);
    for (int w = 0; w < MAX_WEAPON_TYPES; ++w)
        e->ai.has_weapon[w] = 0;
    e->ai.weapon = e->ai.alt_weapon = -1;
    e->life = 30.0f;
    body = e->handle;
    return true;
}

// A step of the walk towards the item: along the floor, a little a frame.
void step_towards(entity *e, const vector &goal) {
    vector d = goal - e->pos;
    d.y = 0.0f;
    const float left = vector_length(d);
    if (left < 0.01f) return;
    const float step = std::min(left, 0.05f);
    vector next = e->pos + d * (step / left);
    obj_set_pos(e, next);
}

void trace(const char *step) {
    const bool frame_ended = run.frame_ended(step, 6000, at);
    if (at == LOADING && gameseq_get_state() == GS_LOAD_LEVEL) reloaded = true;
    if (!frame_ended) return;
    if (gameseq_get_state() == GS_GAMEPLAY && level_is_loaded()) game_frames++;
    entity *e = entity_from_handle(body);
    switch (at) {
    case START:
        if (game_frames < 3) break;
        run.check(guard() != nullptr, "the sample level has no guard");
        for (int32_t uid : walk_to)
            run.check(item_there(uid),
                      "item " + std::to_string(uid) + " does not lie in the level");
        run.check(ready_body(), "the local player has no body");
        if (!run.why.empty()) {
            quit(at);
            break;
        }
        at = WALKING;
        break;
    case WALKING: {
        if (!e) {
            run.check(false, "the body went");
            quit(at);
            break;
        }
        if (++walk_frames > 2000) {
            run.check(false, "the walk did not take item " + std::to_string(walk_to[target]));
            quit(at);
            break;
        }
        if (!item_there(walk_to[target])) {
            if (++target < 2) break;
            run.check(e->life > 30.0f, "the medical kit healed nothing");
            const int rifle = weapon_lookup("Assault Rifle");
            run.check(rifle >= 0 && e->ai.has_weapon[rifle], "the rifle was not taken");
            entity *g = guard();
            if (!g) {
                run.check(false, "the guard went");
                quit(at);
                break;
            }
            body_pos = e->pos;
            body_life = e->life;
            g->life = 42.0f;
            guard_pos = g->pos;
            guard_weapon = g->ai.weapon;
            guard_life = g->life;
            tap(SDL_SCANCODE_F6);
            at = SAVING;
            break;
        }
        item *it = item_find_by_uid(walk_to[target]);
        step_towards(e, it->pos);
        break;
    }
    case SAVING: {
        if (!quick_save_written()) break;
        entity *g = guard();
        if (g) {
            g->life = 5.0f;
            g->ai.weapon = -1;
            obj_set_pos(g, g->pos + vector{1.5f, 0, 0});
        }
        tap(SDL_SCANCODE_F9);
        game_frames = 0;
        at = LOADING;
        break;
    }
    case LOADING: {
        if (!reloaded || game_frames < 3) break;
        entity *g = guard();
        run.check(g != nullptr, "the guard did not come back");
        if (g) {
            run.check(vector_distance(g->pos, guard_pos) < 0.1f,
                      "the guard came back " + std::to_string(vector_distance(g->pos, guard_pos)) +
                          " from where it was saved");
            run.check(g->life == guard_life, "the guard's life is " + std::to_string(g->life));
            run.check(g->ai.weapon == guard_weapon && guard_weapon >= 0,
                      "the guard holds weapon " + std::to_string(g->ai.weapon));
        }
        // The player's body comes back with the save, where it took them.
        entity *b = local_player ? entity_from_handle(local_player->entity_handle) : nullptr;
        run.check(b != nullptr, "the player has no body after the load");
        if (b) {
            run.check(vector_distance(b->pos, body_pos) < 0.1f,
                      "the body is not where it was saved");
            run.check(b->life == body_life, "the body's life is " + std::to_string(b->life));
            const int rifle = weapon_lookup("Assault Rifle");
            run.check(rifle >= 0 && b->ai.has_weapon[rifle], "the body lost the rifle");
        }
        for (int32_t uid : walk_to)
            run.check(!item_there(uid), "item " + std::to_string(uid) + " came back");
        run.check(item_there(SAMPLE_UID_FIRST_ITEM + 2), "an item not taken went");
        quit(at);
        break;
    }
    case QUITTING:
        break;
    }
}

} // namespace

TEST(ItemRun, TheBodyTakesTheKitAndTheRifleAndAQuickLoadKeepsTheGuard) {
    expect_sample_level_played("cindrath_item_run", 320, 240, trace, at, run.why);
}
