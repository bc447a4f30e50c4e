// The weapon-cycle display: the next, previous and category controls open a
// small display at the top right that shows the four weapon categories, the
// owned weapons of each with an ammunition mark, and the icon and name of
// the highlighted weapon; further presses move the highlight through the
// local player's weapon order, primary fire takes the highlighted weapon,
// and it closes by itself 4 seconds after the last move.
#include "gamesrc/entity/ai_info.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/entity/entity_flags.h"
#include "gamesrc/entity/entity_seat.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_controls.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/sound/snd.h"
#include "ysdk/timer/timestamp.h"

namespace {

constexpr int CYCLE_OPEN_MS = 4000;
constexpr int CATEGORIES = 4;
constexpr int CATEGORY_TITLE_ID = 779;
constexpr const char *FONT = "zqpc-medium.yf";
// Two negative marks tell an icon not yet tried from one that failed, so a missing bitmap is not
// loaded again on every draw.
constexpr int ICON_NOT_LOADED = -1, ICON_MISSING = -2;
// A walk passes every order slot once per category, and a little more.
constexpr int WALK_STEPS = WEAPON_CYCLE_SLOTS * (CATEGORIES + 1) + 1;

// Both name tables and sounds[] are indexed by the same number, the one player_weapon_cycle_sound
// takes, so their order must stay in step.
const char *const trace_names[] = {"scroll", "on", "select", "off"};
const char *const sound_names[] = {"Hud Weapon Display Scroll", "Hud Weapon Display On",
                                   "Hud Weapon Display Select", "Hud Weapon Display Off"};

bool cycle_open = false;
// An index into weapon_cycle, not a weapon type or a place in the weapon order. It keeps its last
// value while the display is closed, so cycle_open has to be tested with it.
int cycle_index = -1;
timestamp cycle_timer;
// Indexed by weapon type, unlike cycle_index.
bm_handle cycle_icons[WEAPON_CYCLE_SLOTS];
int sounds[4] = {-1, -1, -1, -1};

struct rgb {
    int r, g, b;
};
constexpr rgb GREEN{15, 242, 2}, YELLOW{239, 213, 52}, FULL{60, 126, 5}, EMPTY{254, 55, 55};

void color(rgb c, int a = 255) {
    gr_set_color(c.r, c.g, c.b, a);
}

void rect(int x, int y, int w, int h) {
    gr_rect(x, y, w, h, gr_mode_flat);
}

// Turns a weapon type into its weapon_cycle index. Negative types are turned away first, so an
// empty order slot cannot match an entry whose own type is -1.
int entry_of(int weapon) {
    if (weapon < 0) return -1;
    for (int i = 0; i < WEAPON_CYCLE_SLOTS; ++i)
        if (weapon_cycle[i].weapon_type == weapon) return i;
    return -1;
}

// A weapon's other form shows as the form the cycle lists.
int listed_form(int weapon) {
    // The test for a negative weapon keeps "none" from matching a fixed type that is itself -1.
    if (weapon >= 0 && weapon == weapon_fixed_type[WEAPON_MACHINE_PISTOL_SPECIAL])
        return weapon_fixed_type[WEAPON_MACHINE_PISTOL];
    if (weapon >= 0 && weapon == weapon_fixed_type[WEAPON_REMOTE_CHARGE_DETONATOR])
        return weapon_fixed_type[WEAPON_REMOTE_CHARGE];
    return weapon;
}

const player *order_owner(const player *p) {
    // One display: it walks the local player's order.
    return local_player ? local_player : p;
}

bool owned(const ai_info &ai, int weapon) {
    return entity_weapon_class_get(weapon) && ai_has_weapon(ai, weapon);
}

bool acceptable(player *p, const ai_info &ai, int entry, int category, bool category_key) {
    const weapon_cycle_slot &s = weapon_cycle[entry];
    if (s.category != category || !owned(ai, s.weapon_type)) return false;
    const int w = s.weapon_type;
    if (w == weapon_fixed_type[WEAPON_GRENADE]) {
        // owned() has already found this class, so the pointer is not null here.
        const weapon_info *wi = entity_weapon_class_get(w);
        const int t = wi->ammo_type;
        // Grenades need at least one left even for a category key: an empty clip with 1 in reserve
        // passes, 0 and 0 does not. An ammunition type outside the table counts as no reserve.
        if (ai.clip[w] + (t >= 0 && t < MAX_AMMO_TYPES ? ai.ammo[t] : 0) < 1) return false;
    }
    // A category key may stop on an empty weapon; next and previous pass over it.
    return category_key || player_displayed_ammo(p, w) > 0;
}

// Moves the highlight to the next acceptable weapon along the order (dir +1
// or -1); without a category key, each time the walk runs off an end of the
// order it moves on to the next (previous) category.
void advance(player *p, const ai_info &ai, int dir, bool category_key, bool play_sound,
             bool quiet) {
    // cycle_index must already be a valid entry; cycle() sets it before it calls here.
    const int high = cycle_index;
    const int high_weapon = weapon_cycle[high].weapon_type;
    const int own_category = weapon_cycle[high].category;
    const int32_t *order = order_owner(p)->weapon_order;
    // If the highlighted weapon is not in the order, the walk starts just outside it, so the first
    // step lands on the first slot going forward or the last going back.
    int at = dir > 0 ? -1 : WEAPON_CYCLE_SLOTS;
    for (int i = 0; i < WEAPON_CYCLE_SLOTS; ++i)
        if (order[i] >= 0 && order[i] == high_weapon) {
            at = i;
            break;
        }
    int category = own_category, found = -1;
    for (int step = 0; step < WALK_STEPS && found < 0; ++step) {
        at += dir;
        if (at < 0 || at >= WEAPON_CYCLE_SLOTS) {
            // Adding the size before the remainder handles both ends: -1 becomes the last slot and
            // WEAPON_CYCLE_SLOTS becomes 0. The category wraps the same way: from 3 forward (3 + 1
            // + 4) % 4 = 0, from 0 back (0 - 1 + 4) % 4 = 3.
            at = (at + WEAPON_CYCLE_SLOTS) % WEAPON_CYCLE_SLOTS;
            if (!category_key) category = (category + dir + CATEGORIES) % CATEGORIES;
        }
        const int candidate = entry_of(order[at]);
        if (candidate < 0) continue;
        // Back at the starting weapon in its own category, the walk has been all the way round
        // without a find. On passes for other categories the same weapon is merely rejected, and
        // the walk goes on.
        if (candidate == high && category == own_category) break;
        if (acceptable(p, ai, candidate, category, category_key)) found = candidate;
    }
    // With nothing found the highlight stays where it was and a local player hears the refusal.
    if (found >= 0 && weapon_cycle[found].weapon_type != high_weapon) {
        cycle_index = found;
        if (play_sound && !quiet) player_weapon_cycle_sound(CYCLE_SOUND_SCROLL);
    } else if (!quiet && player_is_local(p)) {
        player_play_refused();
    }
}

// Common path of all the cycle controls; category is -1 for plain next and previous. It picks a
// starting entry, then either opens the display there or moves the highlight on.
void cycle(player *p, int category, int dir, bool play_sound) {
    ai_info *ai = player_get_ai(p);
    entity *e = player_get_entity(p);
    if (!ai || !e) return;
    if (ai->weapon < 0 && entity_weapon_holstered(e)) {
        if (player_is_local(p)) player_play_refused();
        return;
    }
    entity *host = entity_from_handle(e->host_handle);
    if ((host && obj_get_use_type(host) == USE_TURRET) || entity_in_vehicle(e) ||
        entity_is_jeep_gunner(e))
        return;
    // The time starts again before a weapon is looked for, so even a press that finds nothing to
    // move to prolongs an open display.
    timestamp_set(cycle_timer, CYCLE_OPEN_MS);
    int start = cycle_open && cycle_index >= 0 ? cycle_index : -1;
    int start_weapon = start >= 0 ? weapon_cycle[start].weapon_type : ai->weapon;
    // A key for another category than the highlighted one starts afresh at that category's first
    // owned weapon in the order. Closing the display here sends the press through the opening
    // branch below instead of a further step.
    if (category >= 0 && (start < 0 || weapon_cycle[start].category != category)) {
        cycle_open = false;
        start = -1;
        for (int w : order_owner(p)->weapon_order) {
            const int entry = entry_of(w);
            if (entry >= 0 && weapon_cycle[entry].category == category && owned(*ai, w)) {
                start = entry;
                break;
            }
        }
        if (start < 0) return;
        start_weapon = weapon_cycle[start].weapon_type;
    }
    // The weapon in hand may be a form the cycle does not list, so it is mapped before the lookup;
    // otherwise entry_of() would return -1.
    start_weapon = listed_form(start_weapon);
    if (start < 0 && start_weapon >= 0) start = entry_of(start_weapon);
    // With no weapon to start from, the first owned one in weapon_cycle's own sequence is taken,
    // not the first in the player's order.
    if (start < 0 && start_weapon < 0)
        for (int i = 0; i < WEAPON_CYCLE_SLOTS && start < 0; ++i)
            if (owned(*ai, weapon_cycle[i].weapon_type)) start = i;
    if (start < 0) return;
    if (!cycle_open) {
        cycle_open = true;
        cycle_index = start;
        // Next and previous move on at once, so the first press already shows another weapon; a
        // category key stays on the weapon just picked. The step is quiet because the opening
        // sound follows.
        if (category < 0) advance(p, *ai, dir, false, false, true);
        player_weapon_cycle_sound(CYCLE_SOUND_ON);
        return;
    }
    advance(p, *ai, dir, category >= 0, play_sound, false);
}

void centred(int x, int y, const char *text, int font) {
    int w = 0, h = 0;
    gr_get_string_size(&w, &h, text, -1, font);
    gr_string(x - w / 2, y, text, font, gr_mode_bitmap_point);
}

// Loads an icon the first time it is asked for and remembers the outcome. The result is negative
// when there is no icon, and callers test for that.
bm_handle icon(int weapon) {
    if (weapon < 0 || weapon >= WEAPON_CYCLE_SLOTS) return -1;
    bm_handle &bm = cycle_icons[weapon];
    if (bm == ICON_NOT_LOADED) {
        const weapon_info *wi = entity_weapon_class_get(weapon);
        bm = wi && !string_is_empty(wi->weapon_icon) ? bm_load(wi->weapon_icon.c_str(), -1, true)
                                                     : -1;
        if (bm < 0) bm = ICON_MISSING;
    }
    return bm;
}

} // namespace

// Must run before the first draw: icon() would take a zero left in cycle_icons for a loaded
// bitmap.
void player_weapon_cycle_init() {
    cycle_open = false;
    cycle_index = -1;
    timestamp_reset(cycle_timer);
    for (bm_handle &bm : cycle_icons)
        bm = ICON_NOT_LOADED;
    for (int i = 0; i < 4; ++i)
        sounds[i] = foley_get_sound(foley_find(sound_names[i]), 0);
}

void player_weapon_cycle_sound(int which) {
    if (which < 0 || which >= 4) return;
    // The trace hears the step even when the sound itself was not found and nothing is played.
    if (player_sound_trace) player_sound_trace(trace_names[which]);
    if (sounds[which] >= 0) snd_play(sounds[which], 0, 0.0f, 1.0f);
}

void player_weapon_cycle_next(player *p, int category, bool play_sound) {
    // A category outside 0 to 3 is treated as none, which makes this a plain next.
    cycle(p, category >= 0 && category < CATEGORIES ? category : -1, 1, play_sound);
}

void player_weapon_cycle_prev(player *p, int, bool play_sound) {
    cycle(p, -1, -1, play_sound);
}

bool player_weapon_cycle_is_open() {
    return cycle_open;
}

// Gives the weapon_cycle index of the highlight, or -1 while closed, so the index left from the
// last opening does not leak out.
int player_weapon_cycle_slot() {
    return cycle_open ? cycle_index : -1;
}

void player_weapon_cycle_close() {
    cycle_open = false;
}

void hud_weapon_cycle_render() {
    if (!local_player || !cycle_open) return;
    // The time limit is enforced here, while drawing; without this call an open display would not
    // close by itself.
    if (cycle_timer.value < 0 || timestamp_elapsed(cycle_timer)) {
        player_weapon_cycle_sound(CYCLE_SOUND_OFF);
        player_weapon_cycle_close();
        return;
    }
    const ai_info *ai = player_get_ai(local_player);
    if (!ai || cycle_index < 0) return;
    const int w = gr_clip_width();
    const int font = gr_font_find_or_load(FONT);
    const int high = cycle_index;
    const int high_category = weapon_cycle[high].category;
    if (high_category < 0 || high_category >= CATEGORIES) return;

    color(GREEN);
    char **title = localize_get_string(nullptr, CATEGORY_TITLE_ID + high_category);
    if (title && *title) centred(w - 74, 113, *title, font);
    // The frame starts one pixel left of the category's box: for category 2 the box is at w - 73
    // and the frame at w - 74.
    const int x = w - 120 + 23 * high_category;
    for (int i = 0; i < CATEGORIES; ++i) {
        color({0, 0, 0}, 128);
        gr_rect(w - 119 + 23 * i, 129, 20, 20, gr_mode_flat_alpha);
        color(GREEN);
        const char digit[2] = {static_cast<char>('1' + i), 0};
        gr_string(w - 114 + 23 * i, 132, digit, font, gr_mode_bitmap_point);
    }
    color(YELLOW);
    rect(x, 127, 22, 1);
    rect(x + 22, 127, 1, 22);
    rect(x, 127, 1, 22);
    rect(x + 1, 149, 22, 1);

    // Counts the weapons shown so far in each category, which sets the row: the third one has n =
    // 2, its mark at 150 + 10 = 160 and its icon at 176 + 70 = 246.
    int drawn[CATEGORIES] = {};
    for (int weapon : local_player->weapon_order) {
        const int entry = entry_of(weapon);
        if (entry < 0 || !owned(*ai, weapon)) continue;
        const int category = weapon_cycle[entry].category;
        // The category indexes drawn, so an entry outside the four is passed over first.
        if (category < 0 || category >= CATEGORIES) continue;
        const int n = drawn[category]++;
        color(player_displayed_ammo(local_player, weapon) > 0 ? FULL : EMPTY);
        rect(w - 114 + 23 * category, 150 + 5 * n, 10, 3);
        // Marks are drawn for all four categories, icons only for the highlighted one.
        if (category != high_category) continue;
        const bm_handle bm = icon(weapon);
        if (bm >= 0) gr_bitmap(bm, w - 139, 176 + 35 * n, gr_mode_bitmap_point);
        if (entry != high) continue;
        color(YELLOW);
        rect(w - 139, 176 + 35 * n, 128, 1);
        rect(w - 12, 177 + 35 * n, 1, 34);
        rect(w - 139, 177 + 35 * n, 1, 33);
        rect(w - 138, 209 + 35 * n, 126, 1);
    }
    const weapon_info *wi = entity_weapon_class_get(weapon_cycle[high].weapon_type);
    color(GREEN);
    // The name moves down 35 pixels for each icon in the column: with three icons it is at 211 +
    // 105 = 316.
    if (wi) centred(w - 74, 211 + 35 * drawn[high_category], wi->display_name.c_str(), font);
}
