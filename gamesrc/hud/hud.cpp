/*
 * Loads the heads-up display's colours, coordinates and fonts, and draws it for a player.
 * hud_read_table fills hud_stored_coords from hud.tbl, and hud_set_resolution copies the set for
 * the screen's width into hud_coords, the one in use. A level's start clears messages, personas,
 * damage indicators and markers; hud_do_frame then steps the first three, and hud_render draws,
 * returning early where one view replaces the rest. The scoreboard is drawn through hud_hook. On a
 * dedicated server hud_off makes the level, frame and render calls return at once, so hud_init
 * must come before them.
 */
#include "gamesrc/hud/hud.h"

#include "g_solid/types.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/entity/entity.h"
#include "gamesrc/event/script_hooks.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/localize.h"
#include "gamesrc/hud/hud_hooks.h"
#include "gamesrc/hud/hud_msg.h"
#include "gamesrc/hud/hud_personas.h"
#include "gamesrc/hud/hud_status.h"
#include "gamesrc/item/item_hooks.h"
#include "gamesrc/level/cutscene.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/object/obj_collide.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_fpgun.h"
#include "gamesrc/player/player_hooks.h"
#include "gamesrc/player/player_view.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/gr/gr_3d.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/os/error.h"
#include "ysdk/os/hook.h"
#include "ysdk/parse/parse.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/timer/timestamp.h"
#include "ysdk/yfile/yfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

hud_hooks hud_hook;

gr_color hud_colors[HUD_NUM_COLORS];
hud_coord hud_coords[HUD_COORDS];
hud_coord hud_stored_coords[HUD_RESOLUTIONS][HUD_COORDS];
int hud_screen_w = 0, hud_screen_h = 0;
int hud_font_default = -1, hud_font_big = -1, hud_font_small = -1;
bool hud_scoreboard_shown = false;

namespace {

bool hud_off = false; // a dedicated server

// Widths and sections share an index with hud_stored_coords, so a new resolution needs an entry in
// both, at the same place.
const int widths[HUD_RESOLUTIONS] = {640, 800, 1024, 1280};
const char *const sections[HUD_RESOLUTIONS] = {"#640x480", "#800x600", "#1024x768", "#1280x1024"};
const char *const color_keys[HUD_NUM_COLORS] = {
    "$HUD default color:", "$HUD msg color:", "$HUD msg bg color:",    "$HUD full color:",
    "$HUD mid color:",     "$HUD low color:", "$HUD countdown color:", "$HUD body msg color:"};

constexpr int CAPTION_TEXT_ID = 4;
constexpr int CAPTION_Y = 35;

int font_or_default(const char *name) {
    const int f = gr_font_find_or_load(name);
    return f >= 0 ? f : -1;
}

// Held, not pressed: reading the key's presses here would take them from
// the player's controls.
bool scoreboard_held(const player *p) {
    const control_config &c = p->settings.controls;
    // The player's configuration may hold fewer controls than the scores control's index.
    if (CONTROL_SCORES >= c.num_controls) return false;
    const control_binding &b = c.controls[CONTROL_SCORES];
    for (int k : {b.key1, b.key2})
        if (k >= 0 && key_is_down(k)) return true;
    return false;
}

bool scoreboard(player *p, bool shown) {
    // Keeps the hook's answer, which tells hud_render whether the board took the place of the
    // rest.
    hud_scoreboard_shown = hud_hook.scoreboard_render(p, shown);
    return hud_scoreboard_shown;
}

void render_caption(int32_t handle) {
    const object *o = obj_from_handle(handle);
    char **slot = localize_get_string("Viewing: ", CAPTION_TEXT_ID);
    char text[160];
    // An object that is gone leaves its name blank, and a long name is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s%s", slot && *slot ? *slot : "", o ? o->name.c_str() : "");
    gr_set_color_rec(hud_colors[HUD_COLOR_MID]);
    gr_string(GR_FONT_CENTER, CAPTION_Y, text, hud_font_default, gr_mode_bitmap_point);
}

// Corner brackets, each arm a fifth of the box's side.
void brackets(float x0, float y0, float x1, float y1, gr_mode mode) {
    const float w = (x1 - x0) * 0.2f, h = (y1 - y0) * 0.2f;
    gr_line(x0, y0, x0 + w, y0, mode);
    gr_line(x0, y0, x0, y0 + h, mode);
    gr_line(x1, y0, x1 - w, y0, mode);
    gr_line(x1, y0, x1, y0 + h, mode);
    gr_line(x0, y1, x0 + w, y1, mode);
    gr_line(x0, y1, x0, y1 - h, mode);
    gr_line(x1, y1, x1 - w, y1, mode);
    gr_line(x1, y1, x1, y1 - h, mode);
}

int marker_frame = 0;

// Brackets around the objects a trigger the player stands in would use.
void render_markers(player *p) {
    entity *e = player_get_entity(p);
    if (!e) return;
    ++marker_frame;
    const vector eye = gr_view.eye_world;
    for (int i = 0; i < hud_marker_count; ++i) {
        hud_marker &m = hud_markers[i];
        object *o = obj_from_handle(m.object);
        if (!o || !o->room || !o->room->visible) continue;
        vector to = o->pos - eye;
        // Objects behind the eye are skipped.
        if (vector_dot(to, gr_view.orient_world.fvec) < 0.0f) continue;
        trigger *t = trigger_from_handle(m.trigger);
        if (!t || !trigger_contains_point(t, e->pos)) continue;
        // The line of sight is asked again every third frame only.
        if (i % 3 == marker_frame % 3)
            m.blocked = collide_line_level(o->pos, eye, CF_FIRST_HIT, nullptr) ? 1 : 0;
        // Between checks the last answer stands: markers 0, 3 and 6 are asked in one frame, 1, 4
        // and 7 in the next. A marker that the tests above skip keeps an older answer still.
        if (m.blocked) continue;
        float cx = 0, cy = 0, kx = 0, ky = 0;
        if (!gr_point_to_screen(&o->pos, &cx, &cy)) continue;
        // The box's corner lies along the body's right and up axes, so the box's size on screen
        // follows the object's radius and distance.
        const vector span = (e->orient.rvec + e->orient.uvec) * (0.6f * o->radius);
        vector corner = o->pos + span;
        if (!gr_point_to_screen(&corner, &kx, &ky)) {
            corner = o->pos - span;
            if (!gr_point_to_screen(&corner, &kx, &ky)) continue;
            // Only the opposite corner could be projected, so it is mirrored through the centre:
            // with the centre at 300, a corner at 280 becomes 320.
            kx = 2.0f * cx - kx;
            ky = 2.0f * cy - ky;
        }
        // The box swells and shrinks by up to 3 pixels a side. The other corner is mirrored after
        // the pulse to keep the box centred: centre 300, corner 320 and pulse 3 give 323 and 277.
        const float pulse = std::sin(level.level_time * 7.0f) * 3.0f;
        kx += pulse;
        ky -= pulse;
        const float ox = 2.0f * cx - kx, oy = 2.0f * cy - ky;
        bool red = !trigger_can_activate(t, e, false);
        // A running flash turns the brackets red even if the trigger can be used; once over, it is
        // invalidated so that later frames pass it by.
        if (m.flash.value >= 0) {
            if (timestamp_elapsed(m.flash))
                timestamp_invalidate(m.flash);
            else
                red = true;
        }
        if (red)
            gr_set_color(192, 32, 32, 128);
        else
            gr_set_color(32, 192, 32, 255);
        // The body's axes may put either corner on the left or on top, so the edges are sorted
        // first.
        brackets(std::min(kx, ox), std::min(ky, oy), std::max(kx, ox), std::max(ky, oy),
                 red ? gr_mode_flat_alpha : gr_mode_flat);
    }
}

} // namespace

// Each entry is an index, x and y. A bad index leaves the rest of the section unread, and
// hud_read_table then skips ahead to the next section by name.
void hud_read_coords(parse_ctx &ctx, hud_coord table[HUD_COORDS]) {
    while (!parse_optional(ctx, "#End")) {
        const int i = parse_int(ctx);
        const int x = parse_int(ctx);
        const int y = parse_int(ctx);
        // A negative index ends the section like one past the table.
        if (i < 0 || i >= HUD_COORDS) return;
        table[i] = {x, y};
    }
}

void hud_read_table(int screen_width) {
    parse_ctx ctx;
    if (parse_open(ctx, "hud.tbl", YFILE_ANY_PATH_TYPE) < 0) ERROR_FATAL("Unable to open hud.tbl");
    for (int i = 0; i < HUD_NUM_COLORS; ++i) {
        parse_required(ctx, color_keys[i]);
        parse_color(ctx, hud_colors[i]);
    }
    for (int r = 0; r < HUD_RESOLUTIONS; ++r) {
        // Clearing first leaves zeros for the entries the section does not list.
        for (hud_coord &c : hud_stored_coords[r])
            c = {};
        if (!parse_skip_to(ctx, sections[r], nullptr)) parse_error(ctx, sections[r]);
        parse_required(ctx, sections[r]);
        hud_read_coords(ctx, hud_stored_coords[r]);
    }
    parse_close(ctx);
    hud_set_resolution(screen_width);
}

void hud_set_resolution(int width) {
    // A width that is not listed, such as 1152, matches no row and leaves hud_coords as it was.
    for (int r = 0; r < HUD_RESOLUTIONS; ++r)
        if (widths[r] == width) std::memcpy(hud_coords, hud_stored_coords[r], sizeof hud_coords);
}

void hud_init(bool dedicated) {
    hud_off = dedicated;
    if (dedicated) return;
    hud_screen_w = gr_screen_width();
    hud_screen_h = gr_screen_height();
    // Needs the screen width read just above to choose the coordinates.
    hud_read_table(hud_screen_w);
    hud_font_default = font_or_default("font-hud_test.yf");
    hud_font_big = font_or_default("bigfont.yf");
    hud_font_small = font_or_default("smallfont.yf");
    hud_personas_read_table();
    hud_status_bitmaps_load();
}

void hud_level_init() {
    if (hud_off) return;
    hud_msg_clear();
    hud_personas_clear();
    hud_damage_indicators_clear();
    hud_markers_clear();
}

void hud_do_frame(player *p) {
    if (hud_off || !p) return;
    hud_msg_do_frame();
    hud_personas_do_frame();
    hud_damage_indicators_decay(p, frametime);
}

void hud_render(player *p) {
    // Cleared first, so that each early return below leaves it false unless the board was drawn.
    hud_scoreboard_shown = false;
    if (hud_off || !p || !p->options[PLAYER_OPT_HUD]) return;
    const bool dead = player_is_dead(p) || player_is_dying(p);
    const bool netgame = game_in_netgame();
    // The held key hides the rest only if the hook reports the board shown. The dead are left to
    // the next test, which shows them the board without the key.
    if (netgame && local_player && scoreboard_held(local_player) && !dead && scoreboard(p, true))
        return;
    if (dead || gameseq_get_state() == GS_MULTI_LEVEL_END) {
        if (netgame && local_player) scoreboard(p, true);
        return;
    }
    if (cutscene_is_playing()) return;
    // Without a controlled object this is -1, which skips the caption and goes on to the usual
    // display.
    const int32_t viewed = player_is_controlling_object(p) ? player_get_view_object(p) : -1;
    if (viewed >= 0 && viewed != p->entity_handle) {
        render_caption(viewed);
        return;
    }
    if (fpgun_alt_view(p)) return;
    // Drawn before the zoom test, so the weapon panel stays while zoomed and everything after it
    // goes.
    if (p->options[PLAYER_OPT_HUD_WEAPON]) hud_weapon_panel_render(p);
    if (fpgun_get_zoom_level(p) > 0.0f) return;
    hud_msg_render();
    // Training levels show personas even with the messages option off.
    if (p->options[PLAYER_OPT_MESSAGES] || level_is_training(level.current_file_name))
        hud_personas_render(p);
    if (p->options[PLAYER_OPT_HUD_HEALTH]) hud_health_panel_render(p);
    if (netgame || splitscreen_active()) scoreboard(p, false);
    render_markers(p);
    if (level.countdown > 0.0f) hud_render_countdown(p);
}

// Four formats supply the leading zeros, as the field widths pad with blanks: 75.5 seconds is 1
// minute and 15.5, giving "01:15.5", and 605.2 gives "10:05.2".
void hud_countdown_text(char *out, int size, float seconds) {
    const int m = static_cast<int>(seconds / 60.0f);
    const float s = seconds - static_cast<float>(m) * 60.0f;
    const char *format = m > 9 ? (s >= 10.0f ? "Countdown: %2d:%4.1f" : "Countdown: %2d:0%3.1f")
                               : (s >= 10.0f ? "Countdown: 0%d:%4.1f" : "Countdown: 0%d:0%3.1f");
    std::snprintf(out, size_t(size), format, m, static_cast<double>(s));
}

void hud_render_countdown(player *) {
    char text[64];
    hud_countdown_text(text, sizeof text, level.countdown);
    gr_set_color_rec(hud_colors[HUD_COLOR_COUNTDOWN]);
    // Entry 39 of the table places the countdown.
    gr_string(hud_coords[39].x, hud_coords[39].y, text, hud_font_default, gr_mode_bitmap_point);
}

// Fills the hooks through which game, script and clutter code reach the HUD's messages, personas
// and markers.
void hud_install() {
    HOOK_PTR(game_hud_message, hud_msg_add);
    HOOK(script_services, persona_message, hud_personas_play_message);
    HOOK(clutter_hook, hud_marker_add, hud_marker_add);
}
