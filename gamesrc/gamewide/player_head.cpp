#include "gamesrc/gamewide/player_head.h"

#include "gamesrc/gamewide/gameseq.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/sound/snd.h"

namespace {

STAND_IN(game_player_holds_item, decltype(game_player_holds_item));
STAND_IN(game_player_mark_item, decltype(game_player_mark_item));
STAND_IN(player_weapon_order_index, decltype(player_weapon_order_index));

} // namespace

player *player_list = nullptr;
fpgun_shown_state fpgun_shown;
undercover_state undercover_now;

int game_player_count() {
    if (!player_list) return 0;
    int n = 0;
    const player *q = player_list;
    do {
        ++n;
        q = game_player_head_of(q)->next;
    } while (q != player_list);
    return n;
}

// Coming back to the first player means i is past the end: with two players, i = 2 steps to the
// second, then to the first, and gives null. A negative i skips the loop and is refused at the
// return.
player *game_player_get(int i) {
    player *p = player_list;
    for (int n = 0; p && n < i; ++n) {
        p = game_player_head_of(p)->next;
        if (p == player_list) return nullptr;
    }
    return i >= 0 ? p : nullptr;
}

player *player_from_entity_handle(int32_t handle) {
    // Players between spawns hold -1, so a search for -1 would find one of them.
    if (!player_list || handle == -1) return nullptr;
    player *p = player_list;
    do {
        if (game_player_head_of(p)->entity_handle == handle) return p;
        p = game_player_head_of(p)->next;
    } while (p != player_list);
    return nullptr;
}

bool game_player_spawn_protected(const player *p) {
    if (!p) return false;
    const timestamp &t = game_player_head_of(p)->respawn_timer;
    // A timer below 0 is not running and protects nobody.
    return t.value >= 0 && !timestamp_elapsed(t);
}

void fpgun_reset_zoom(player *p) {
    if (!p) return;
    player_head *h = game_player_head_of(p);
    h->fp_zoomed = h->fp_zooming_out = 0;
    h->fp_zoom = 0.0f;
}

namespace {

void leave_game() {
    gameseq_set_state(GS_LEAVE_GAME, false);
    snd_stop_all();
}

} // namespace

void player_start_end_fade(player *p, float seconds, void (*done)()) {
    if (!p) return;
    player_head *h = game_player_head_of(p);
    h->fade_duration = seconds;
    // Just above the 0 the head starts with, so a fade just begun differs from none.
    h->fade_elapsed = 1e-7f;
    h->fade_done = done ? done : leave_game;
}

// Compares p but never reads through it, so a pointer to a player already gone can be asked about.
bool player_is_valid(const player *p) {
    if (!p || !player_list) return false;
    const player *q = player_list;
    do {
        if (q == p) return true;
        q = game_player_head_of(q)->next;
    } while (q != player_list);
    return false;
}

bool game_player_holds_item(const player *p, int item) {
    if (auto fn = STAND_IN_OF(game_player_holds_item)) return fn(p, item);
    return p && item >= 0 && item < PLAYER_ITEM_CLASSES && game_player_head_of(p)->items_held[item];
}

void game_player_mark_item(player *p, int item) {
    if (auto fn = STAND_IN_OF(game_player_mark_item)) return fn(p, item);
    if (p && item >= 0 && item < PLAYER_ITEM_CLASSES) game_player_head_of(p)->items_held[item] = 1;
}

int player_weapon_order_index(const player *p, int weapon) {
    if (auto fn = STAND_IN_OF(player_weapon_order_index)) return fn(p, weapon);
    // Empty slots hold -1, which a negative weapon would match.
    if (!p || weapon < 0) return -1;
    for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
        if (game_player_head_of(p)->weapon_order[i] == weapon) return i;
    return -1;
}
