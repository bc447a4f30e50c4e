/*
 * Runs the options menu: a sliding column of five buttons, four settings panels and the code that
 * carries each setting to the player, the renderer, the sound and the controls. The gadgets are
 * built on the first entry and kept; each entry resets the positions and focus. A row's handler
 * changes its gadget first and then stores or applies the value, with keys and mouse ending in the
 * same handlers. The column state tells which panel is shown and whether keys go to it or to the
 * buttons. Performance settings pass through one function that updates gadgets, player and engine
 * together.
 */
#include "gamesrc/interface/options.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "gamesrc/interface/creategame_panel.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/object/obj_render.h"
#include "ysdk/gr/gr_font.h"
#include "gamesrc/player/player.h"
#include "gamesrc/entity/weapon_class.h"
#include "g_solid/g_decal.h"
#include "g_solid/g_light.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/geom/mesh_render.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/sound/snd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int NO_PANEL = -1;
constexpr int TEXT_TITLE = 114;
// Sizes both the click list and the step table; the performance panel comes closest, with eight
// rows.
constexpr int ROWS_MAX = 10;

// ---- the shared panel: a background, its draw list and its rows

struct panel_def {
    // The parent of the panel's gadgets, so setting its x slides the whole panel.
    menu_bitmap bg;
    menu_gadget *renders[40];
    menu_gadget *clicks[ROWS_MAX];
    // Left and Right on a row: a slider or cycle box steps; null does nothing.
    void (*step[ROWS_MAX])(int dir);
    menu_screen lists;
    int backing_top, backing_cut; // the half-dark backing's offset and shortening
};

panel_def game_panel, perf_panel, audio_panel, controls_panel;

// Empties the lists and steps, so it must run before a row, label or render is added; that also
// lets a panel be built again from scratch.
void panel_begin(panel_def &p, const char *bitmap, int top = 10, int cut = 20) {
    menu_bitmap_init(p.bg, bitmap, MENU_PANEL_START_X, MENU_PANEL_Y);
    // The 40 has to match the size of renders. There is no back handler because panel_key deals
    // with Escape itself.
    p.lists = {p.renders,           40,     0, p.clicks, ROWS_MAX, 0, 0, FE_SND_ROW_FOCUS,
               FE_SND_ROW_ACTIVATE, nullptr};
    std::fill(std::begin(p.step), std::end(p.step), nullptr);
    p.backing_top = top;
    p.backing_cut = cut;
}

void add_row(panel_def &p, menu_gadget *g, void (*step)(int) = nullptr) {
    // Stored before the gadget is added, while click_count is still the new row's index. A panel
    // must keep to ROWS_MAX rows, since this write comes ahead of the click list's own limit.
    p.step[p.lists.click_count] = step;
    menu_screen_add_click(p.lists, g);
}

void add_renders(panel_def &p, std::initializer_list<menu_gadget *> gs) {
    for (menu_gadget *g : gs)
        menu_screen_add_render(p.lists, g);
}

void label(panel_def &p, menu_button &b, int id, int x, int y) {
    menu_button_init(b, &p.bg, x, y, menu_text(id), menu_font_label);
    // Highlighting turns the default black text light grey. Labels go on the render list alone and
    // cannot be clicked.
    b.highlight();
    menu_screen_add_render(p.lists, &b);
}

void draw_panel(panel_def &p, int x) {
    // Moved before drawing, because the children's positions are worked out from it in the same
    // call.
    p.bg.x = x;
    p.bg.y = MENU_PANEL_Y;
    gr_set_color(0, 0, 0, 128);
    // Drawn first, so that the panel's image covers it. Its foot is 10 units above the image's: an
    // offset of 10 with a cut of 20, or the audio panel's 65 with 75, both end at the height less
    // 10.
    gr_rect(menu_scale_to_x(x + 105), menu_scale_to_y(MENU_PANEL_Y + p.backing_top),
            menu_scale_to_x(p.bg.w), menu_scale_to_y(p.bg.h - p.backing_cut), menu_mode_fill);
    p.bg.render();
    menu_screen_render(p.lists);
}

// A horizontal slider with its indicator in a row of its own.
struct slider_row {
    menu_group group;
    menu_slider slider;
    menu_picture_button indicator;
};

void slider_row_init(panel_def &p, slider_row &r, int x, int y, int w, int h, float lo, float hi,
                     int ix, int iy) {
    menu_slider_init(r.slider, &p.bg, "slider_bar.tga", "slider_bar_on.tga", x, y, w, h, lo, hi);
    // With no normal image the indicator shows nothing until its row is lit.
    menu_picture_button_init(r.indicator, "", "indicator_selected.tga", ix, iy, -1, "",
                             menu_font_label);
    // Parents are set before the group is filled, because menu_group_add reads absolute positions.
    r.indicator.parent = &p.bg;
    r.group = menu_group{};
    r.group.parent = &p.bg;
    // The group's rectangle spans both parts, so focus and highlight treat the slider and its
    // indicator as one row.
    menu_group_add(r.group, &r.slider);
    menu_group_add(r.group, &r.indicator);
    // The group draws nothing itself, so its parts are put on the render list one by one.
    add_renders(p, {&r.slider, &r.indicator});
}

// A slider stepped by a key: 0.1 within its range, then applied.
void slider_step(slider_row &r, int dir, void (*apply)()) {
    // A volume of 0.95 stepped up would be 1.05 and is held at 1.0.
    float v = menu_slider_get_value(r.slider) + 0.1f * static_cast<float>(dir);
    menu_slider_set_value(r.slider, std::clamp(v, r.slider.minimum, r.slider.maximum));
    fe_play_sound(dir < 0 ? FE_SND_PREV : FE_SND_NEXT);
    apply();
}

void checkbox_init(panel_def &p, menu_checkbox &c, int x, int y, int hotkey) {
    // Without a normal image the row takes its size from the highlight, and an unticked, unfocused
    // box draws no picture.
    menu_checkbox_init(c, "", "checkbox_selected.tga", "checkbox_checked.tga", x, y, hotkey, "",
                       menu_font_label);
    c.parent = &p.bg;
    menu_screen_add_render(p.lists, &c);
}

// A check box flips with its sound; the caller stores and applies.
bool checkbox_flip(menu_checkbox &c) {
    // The gadget changes here and the new state is returned, so the callers store what the player
    // now sees.
    c.ticked = !c.ticked;
    fe_play_sound(c.ticked ? FE_SND_TICK : FE_SND_UNTICK);
    return c.ticked;
}

void cycle_init(panel_def &p, menu_cycle_group &c, int x, int y, std::initializer_list<int> ids,
                int ix, int iy) {
    const char *texts[MENU_CYCLE_MAX];
    // Four bytes hold the largest index, 15, with its terminator; a list of ids must not exceed
    // MENU_CYCLE_MAX.
    char numbers[MENU_CYCLE_MAX][4];
    int n = 0;
    // A choice the string table lacks shows its number, so that none is lost.
    for (int id : ids) {
        std::snprintf(numbers[n], sizeof numbers[n], "%d", n);
        texts[n] = *menu_text(id) ? menu_text(id) : numbers[n];
        ++n;
    }
    menu_cycle_group_init(c, &p.bg, x, y, texts, n, menu_font_label);
    // The indicator is placed from the panel's background, so ix and iy are panel positions.
    c.indicator.parent = &p.bg;
    c.indicator.x = ix;
    c.indicator.y = iy;
    menu_cycle_group_add_render(p.lists, c);
}

// A cycle row: its arrows (and Left/Right) step the box, then apply the
// new choice.
template <menu_cycle_group *C, void (*Apply)()> void cycle_row(panel_def &p) {
    // The row and its apply function are template arguments because the handlers are plain
    // function pointers and cannot capture anything.
    C->prev.on_click = [](int, int) {
        menu_cycle_group_step(*C, -1);
        Apply();
    };
    C->next.on_click = [](int, int) {
        menu_cycle_group_step(*C, 1);
        Apply();
    };
    C->group.on_click = [](int x, int y) { creategame_group_click(C->group, x, y); };
    // Left and Right call the arrows' own handlers, so a key press steps and applies just as a
    // click does.
    add_row(p, &C->group, [](int dir) { (dir < 0 ? C->prev : C->next).on_click(-1, -1); });
}

// ---- the menu's state

struct button_def {
    const char *bitmap;
    int caption;
    int hotkey;
};
// The order is the button's index, which activate() also passes on as the panel number. The
// hotkeys are scan codes.
const button_def defs[OPTIONS_BUTTONS] = {
    {"button_more.tga", 784, 0x22}, // G
    {"button_more.tga", 785, 0x2F}, // V
    {"button_more.tga", 786, 0x1E}, // A
    {"button_more.tga", 787, 0x2E}, // C
    {"button.tga", 772, 0x30},      // B
};

menu_bitmap title_bar;
menu_button title_text;
menu_picture_button buttons[OPTIONS_BUTTONS];
// The column's shared functions take gadget pointers, which an array of picture buttons cannot
// stand in for.
menu_gadget *const button_list[OPTIONS_BUTTONS] = {&buttons[0], &buttons[1], &buttons[2],
                                                   &buttons[3], &buttons[4]};
// Indexed by panel number, in the order of the first four buttons.
panel_def *const panels[4] = {&game_panel, &perf_panel, &audio_panel, &controls_panel};

struct screen_state {
    bool built = false;
    bool active = false;
    float title_x = MENU_PANEL_START_X;
    menu_column_state col;
};
screen_state sc;

float column_start() {
    // One button width left of the resting place: buttons 200 wide start at 11 - 200 = -189. The
    // width comes from the loaded image, so build() must have run.
    return static_cast<float>(MENU_COLUMN_STOP_X - buttons[0].w);
}

void place_buttons() {
    menu_column_place(sc.col, buttons, OPTIONS_BUTTONS);
}

panel_def *shown_panel() {
    int p = sc.col.current_panel;
    // Gives null for NO_PANEL, which the callers test before they touch a row.
    return p >= 0 && p < 4 ? panels[p] : nullptr;
}

// ---- game settings panel

menu_cycle_group difficulty_row;
menu_checkbox fp_weapon_box, auto_switch_box, safe_switch_box;
menu_button game_labels[5];
menu_group weapon_list_row;
menu_gadget weapon_list_area;
menu_picture_button weapon_list_indicator, weapon_up, weapon_down, move_up, move_down;
menu_slider weapon_scroll;
constexpr int WEAPON_LIST_X = 133, WEAPON_LIST_Y = 193, WEAPON_LIST_W = 208, WEAPON_LIST_H = 124;

struct list_state {
    // first and selected are entry indexes, visible a number of lines; selected may lie outside
    // the visible part after scrolling.
    int count = 0, visible = 1, first = 0, selected = 0;
};
list_state weapons_list, controls_list;

int lines_in(int design_h) {
    // A font height of zero would divide by zero, so 1 stands in.
    int fh = menu_list_font_height > 0 ? menu_list_font_height : 1;
    // The font's height is in screen pixels, so the design height is scaled first: 124 units at
    // scale 2.0 are 248 pixels, and a 14 pixel font gives 17 lines.
    return std::max(1, menu_scale_to_y(design_h) / fh);
}

// Moves the view by no more than it takes to show the selection, then sets the bar. With 20
// entries, 8 visible and first at 0, selecting 10 gives first = 3 and a bar at 3 / 12 = 0.25.
void list_scroll_into_view(list_state &l, menu_slider &bar) {
    if (l.selected < l.first) l.first = l.selected;
    if (l.selected >= l.first + l.visible) l.first = l.selected - l.visible + 1;
    // Keeps the last page full and gives 0 when the whole list fits.
    l.first = std::clamp(l.first, 0, std::max(0, l.count - l.visible));
    int span = l.count - l.visible;
    menu_slider_set_value(bar, span > 0 ? static_cast<float>(l.first) / span : 0.0f);
}

void list_scroll(list_state &l, menu_slider &bar, int dir) {
    // Scrolls the view by one without touching the selection, which can leave the visible part.
    l.first = std::clamp(l.first + dir, 0, std::max(0, l.count - l.visible));
    int span = l.count - l.visible;
    menu_slider_set_value(bar, span > 0 ? static_cast<float>(l.first) / span : 0.0f);
}

void list_drag(list_state &l, menu_slider &bar, int mx, int my) {
    menu_slider_set_from_mouse(bar, mx, my);
    int span = l.count - l.visible;
    // The bar's 0 to 1 covers the entries that do not fit: halfway over a span of 12 gives first =
    // 6. A list shorter than the view has a negative span, which the max turns into 0.
    l.first = std::max(0, static_cast<int>(std::floor(menu_slider_get_value(bar) * span)));
}

// The line of the list under the mouse, from the list's top.
int list_line(const menu_gadget &area, int my) {
    int fh = menu_list_font_height > 0 ? menu_list_font_height : 1;
    // Counted in pixels from the list's scaled top. The result is not limited, so callers check
    // the entry it leads to.
    return (my - menu_scale_to_y(menu_gadget_get_y(&area))) / fh;
}

void draw_list_bar(const menu_gadget &area, int line, int w) {
    gr_set_color_rec(menu_list_color);
    // The origin is in design units and scaled, while the line height is already in pixels and is
    // not.
    gr_rect(menu_scale_to_x(menu_gadget_get_x(&area)),
            menu_scale_to_y(menu_gadget_get_y(&area)) + line * menu_list_font_height,
            menu_scale_to_x(w), menu_list_font_height, menu_mode_fill);
}

bool listed_weapon(int w) {
    // The range test comes first because it guards the table lookups after it; then the weapon
    // needs a name and the player flag.
    return w >= 0 && w < MAX_WEAPON_TYPES && weapon_info_table[w].name.c_str()[0] &&
           (weapon_info_table[w].flags & WIF_PLAYER_WEP);
}

void apply_difficulty() {
    int d = difficulty_row.box.current;
    // The choice is remembered in every case, but the running game's difficulty is changed only
    // outside a netgame.
    game_set_selected_difficulty(d);
    if (!game_in_netgame()) game_set_difficulty(d);
}

void set_option(int bit, bool on) {
    // Without a player the box still flips on screen, but nothing is stored.
    if (local_player) local_player->options[bit] = on;
}

void move_weapon(int dir) {
    list_state &l = weapons_list;
    int to = l.selected + dir;
    // The ends do not wrap: moving the first weapon up or the last one down does nothing.
    if (!local_player || to < 0 || to >= l.count) return;
    std::swap(local_player->weapon_order[l.selected], local_player->weapon_order[to]);
    // The selection follows the moved weapon, so repeated presses carry the same one along the
    // list.
    l.selected = to;
    list_scroll_into_view(l, weapon_scroll);
}

void build_game_panel() {
    panel_def &p = game_panel;
    panel_begin(p, "gamesettings_panel.tga");
    cycle_init(p, difficulty_row, 150, 18, {85, 86, 87, 88}, 110, 16);
    // The right arrow's x below is the same 108, so the two are to be changed together.
    difficulty_row.box.w = 108;
    difficulty_row.next.x = 108;
    cycle_row<&difficulty_row, apply_difficulty>(p);
    label(p, game_labels[0], 648, 285, 25);

    checkbox_init(p, fp_weapon_box, 113, 67, 0x13); // R
    fp_weapon_box.on_click = [](int, int) {
        set_option(PLAYER_OPT_FP_WEAPON, checkbox_flip(fp_weapon_box));
    };
    add_row(p, &fp_weapon_box);
    label(p, game_labels[1], 844, 215, 72);
    checkbox_init(p, auto_switch_box, 113, 93, 0x11); // W
    auto_switch_box.on_click = [](int, int) {
        set_option(PLAYER_OPT_AUTO_SWITCH, checkbox_flip(auto_switch_box));
    };
    add_row(p, &auto_switch_box);
    label(p, game_labels[2], 650, 215, 99);
    checkbox_init(p, safe_switch_box, 113, 119, 0x2D); // X
    // Shown checked while switching to self-damaging weapons is allowed.
    safe_switch_box.on_click = [](int, int) {
        set_option(PLAYER_OPT_SAFE_SWITCH, !checkbox_flip(safe_switch_box));
    };
    add_row(p, &safe_switch_box);
    label(p, game_labels[3], 651, 215, 126);

    // A plain gadget draws nothing; it only gives the list a clickable area. Resetting it first
    // clears what an earlier build left.
    weapon_list_area = menu_gadget{};
    weapon_list_area.parent = &p.bg;
    weapon_list_area.x = WEAPON_LIST_X;
    weapon_list_area.y = WEAPON_LIST_Y;
    weapon_list_area.w = WEAPON_LIST_W;
    weapon_list_area.h = WEAPON_LIST_H;
    weapon_list_area.on_click = [](int, int my) {
        // Enter on the row passes -1, which names no line, so the selection stays.
        if (my < 0) return;
        int e = weapons_list.first + list_line(weapon_list_area, my);
        // A click on the empty space below the last entry leaves the selection as it was.
        if (e >= 0 && e < weapons_list.count) weapons_list.selected = e;
        list_scroll_into_view(weapons_list, weapon_scroll);
    };
    menu_picture_button_init(weapon_list_indicator, "", "indicator_selected.tga", 110, 164, -1, "",
                             menu_font_label);
    weapon_list_indicator.parent = &p.bg;
    menu_picture_button_init(weapon_up, "cyclebutton_u.tga", "cyclebutton_u_on.tga", 344, 191, -1,
                             "", menu_font_label);
    weapon_up.parent = &p.bg;
    weapon_up.on_click = [](int, int) { list_scroll(weapons_list, weapon_scroll, -1); };
    menu_picture_button_init(weapon_down, "cyclebutton_d.tga", "cyclebutton_d_on.tga", 344, 303, -1,
                             "", menu_font_label);
    weapon_down.parent = &p.bg;
    weapon_down.on_click = [](int, int) { list_scroll(weapons_list, weapon_scroll, 1); };
    menu_slider_init(weapon_scroll, &p.bg, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 345,
                     211, 16, 92, 0.0f, 1.0f);
    weapon_scroll.vertical = 1;
    // A press jumps to the pointer and a drag follows it, through one handler.
    weapon_scroll.on_click =
        weapon_scroll.on_drag = [](int x, int y) { list_drag(weapons_list, weapon_scroll, x, y); };
    weapon_list_row = menu_group{};
    weapon_list_row.parent = &p.bg;
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&weapon_list_area),
          static_cast<menu_gadget *>(&weapon_list_indicator),
          static_cast<menu_gadget *>(&weapon_up), static_cast<menu_gadget *>(&weapon_down),
          static_cast<menu_gadget *>(&weapon_scroll)})
        menu_group_add(weapon_list_row, g);
    weapon_list_row.on_click = [](int x, int y) { creategame_group_click(weapon_list_row, x, y); };
    weapon_list_row.on_drag = [](int x, int y) { creategame_group_drag(weapon_list_row, x, y); };
    // Makes the list row 4, after the difficulty and the three check boxes. game_panel_key
    // compares the focus with that number, so a row added above needs a change there too.
    add_row(p, &weapon_list_row);
    add_renders(p, {&weapon_list_indicator, &weapon_up, &weapon_down, &weapon_scroll});
    label(p, game_labels[4], 652, 130, 170);

    menu_picture_button_init(move_up, "arrow_up_long.tga", "arrow_up_long_on.tga", 130, 327, 0x16,
                             menu_text(653), menu_font_label);
    move_up.parent = &p.bg;
    move_up.on_click = [](int, int) { move_weapon(-1); };
    add_row(p, &move_up);
    menu_picture_button_init(move_down, "arrow_down_long.tga", "arrow_down_long_on.tga", 232, 327,
                             0x20, menu_text(654), menu_font_label);
    move_down.parent = &p.bg;
    move_down.on_click = [](int, int) { move_weapon(1); };
    add_row(p, &move_down);
    add_renders(p, {&move_up, &move_down});

    weapons_list = {};
    weapons_list.visible = lines_in(WEAPON_LIST_H);
    // Counts the listed weapons; drawing and moving then treat the first count entries of
    // weapon_order as the list.
    if (local_player)
        for (int i = 0; i < PLAYER_WEAPON_ORDER; ++i)
            if (listed_weapon(local_player->weapon_order[i])) ++weapons_list.count;
}

// Runs on every entry rather than in the build, so a value changed elsewhere shows the next time
// the menu opens.
void game_panel_values() {
    difficulty_row.box.current = game_get_selected_difficulty();
    if (!local_player) return;
    const auto &o = local_player->options;
    fp_weapon_box.ticked = o[PLAYER_OPT_FP_WEAPON];
    auto_switch_box.ticked = o[PLAYER_OPT_AUTO_SWITCH];
    // The option holds the opposite of what the box shows, here as in its click handler.
    safe_switch_box.ticked = !o[PLAYER_OPT_SAFE_SWITCH];
}

void draw_game_panel(int x) {
    // The panel goes first, so that the bar and names lie over its image.
    draw_panel(game_panel, x);
    if (!local_player) return;
    const list_state &l = weapons_list;
    for (int k = 0; k < l.visible; ++k) {
        int e = l.first + k;
        if (e < 0 || e >= PLAYER_WEAPON_ORDER || e >= l.count) break;
        int w = local_player->weapon_order[e];
        // An order entry outside the weapon table leaves its line blank instead of reading past
        // the table.
        if (w < 0 || w >= MAX_WEAPON_TYPES) continue;
        // The bar is drawn before the name so that the text stays on top.
        if (e == l.selected) draw_list_bar(weapon_list_area, k, WEAPON_LIST_W);
        char name[128];
        std::snprintf(name, sizeof name, "%s", weapon_info_table[w].display_name.c_str());
        gr_set_color(255, 255, 255, 255);
        gr_string(menu_scale_to_x(menu_gadget_get_x(&weapon_list_area)),
                  menu_scale_to_y(menu_gadget_get_y(&weapon_list_area)) + k * menu_list_font_height,
                  name, menu_font_list, gr_mode_bitmap_point);
    }
}

bool game_panel_key(int key) {
    bool on_list = game_panel.lists.focus == 4;
    list_state &l = weapons_list;
    // The plain arrows belong to the list only while its row has focus; on other rows they are
    // reported as unused.
    if ((key == KEY_UP || key == KEY_DOWN) && on_list) {
        int to = std::clamp(l.selected + (key == KEY_UP ? -1 : 1), 0, std::max(0, l.count - 1));
        fe_play_sound(key == KEY_UP ? FE_SND_NEXT : FE_SND_PREV);
        l.selected = to;
        list_scroll_into_view(l, weapon_scroll);
        return true;
    }
    // With Ctrl the selected weapon moves from whichever row has focus.
    if (key == (KEY_CTRLED | KEY_UP) || key == (KEY_CTRLED | KEY_DOWN)) {
        // The low byte is the key without its modifier bits.
        bool up = (key & 0xFF) == KEY_UP;
        fe_play_sound(up ? FE_SND_NEXT : FE_SND_PREV);
        move_weapon(up ? -1 : 1);
        return true;
    }
    return false;
}

// ---- performance panel

menu_cycle_group preset_row, texture_row, model_row, filter_row;
menu_checkbox shadows_box, decals_box, lights_box;
slider_row gamma_row;
menu_button perf_labels[8];

struct perf_values {
    // Detail runs against the preset number: preset 2 sets both details to 0 with everything on,
    // preset 0 sets them to 2 with everything off. A filter of 0 turns the mip filter on.
    int preset = 0, texture = 0, model = 0, filter = 0;
    bool shadows = true, decals = true, lights = true;
};
perf_values perf;

void apply_gamma() {
    float g = menu_slider_get_value(gamma_row.slider);
    gr_set_gamma(g);
    // The same value in whole percent, cut off: 1.5 gives 150.
    gr_gamma_percent = static_cast<int>(g * 100.0f);
}

void perf_single_change() {
    // Preset 3 is the custom one: it leaves the values as they are, but still sends them to the
    // gadgets, the player and the engine.
    perf_apply_preset(3);
}

void apply_preset_choice() {
    perf_apply_preset(preset_row.box.current);
}

void apply_texture_choice() {
    perf.texture = texture_row.box.current;
    perf_single_change();
}

void apply_model_choice() {
    perf.model = model_row.box.current;
    perf_single_change();
}

void apply_filter_choice() {
    perf.filter = filter_row.box.current;
    // Set here because perf_apply_preset stores the filter but does not pass it to the renderer.
    gr_set_mip_filter(perf.filter == 0);
    perf_single_change();
}

void build_perf_panel() {
    panel_def &p = perf_panel;
    panel_begin(p, "performance_panel.tga");
    // The captions' order gives the preset numbers 0 to 3 that perf_apply_preset switches on.
    cycle_init(p, preset_row, 153, 18, {467, 466, 465, 161}, 110, 17);
    cycle_row<&preset_row, apply_preset_choice>(p);
    label(p, perf_labels[0], 657, 285, 25);

    checkbox_init(p, shadows_box, 113, 52, 0x1F); // S
    shadows_box.on_click = [](int, int) {
        // The new value has to be in perf before the call below, which writes perf back to the box
        // and the player.
        perf.shadows = checkbox_flip(shadows_box);
        perf_single_change();
    };
    add_row(p, &shadows_box);
    label(p, perf_labels[1], 658, 215, 58);
    checkbox_init(p, decals_box, 113, 78, 0x20); // D
    decals_box.on_click = [](int, int) {
        perf.decals = checkbox_flip(decals_box);
        perf_single_change();
    };
    add_row(p, &decals_box);
    label(p, perf_labels[2], 659, 215, 84);
    checkbox_init(p, lights_box, 113, 104, 0x15); // Y
    lights_box.on_click = [](int, int) {
        perf.lights = checkbox_flip(lights_box);
        perf_single_change();
    };
    add_row(p, &lights_box);
    label(p, perf_labels[3], 660, 215, 110);

    // The detail and filter boxes: each change is stored, applied and shows
    // the preset as custom.
    cycle_init(p, texture_row, 153, 145, {467, 466, 465}, 110, 144);
    cycle_init(p, model_row, 153, 179, {467, 466, 465}, 110, 178);
    cycle_init(p, filter_row, 153, 213, {670, 671}, 110, 211);
    cycle_row<&texture_row, apply_texture_choice>(p);
    label(p, perf_labels[4], 664, 285, 152);
    cycle_row<&model_row, apply_model_choice>(p);
    label(p, perf_labels[5], 665, 285, 187);
    cycle_row<&filter_row, apply_filter_choice>(p);
    label(p, perf_labels[6], 666, 285, 222);

    // A gamma from 0.7 to 2.2, so key steps of 0.1 cross the range in about fifteen presses.
    slider_row_init(p, gamma_row, 145, 250, 118, 20, 0.7f, 2.2f, 110, 246);
    gamma_row.slider.on_click = gamma_row.slider.on_drag = [](int x, int y) {
        menu_slider_set_from_mouse(gamma_row.slider, x, y);
        apply_gamma();
    };
    gamma_row.group.on_click = [](int x, int y) { creategame_group_click(gamma_row.group, x, y); };
    gamma_row.group.on_drag = [](int x, int y) { creategame_group_drag(gamma_row.group, x, y); };
    // Stepping by key ends in the same apply_gamma as the mouse does.
    add_row(p, &gamma_row.group, [](int dir) { slider_step(gamma_row, dir, apply_gamma); });
    label(p, perf_labels[7], 667, 285, 257);

    // A negative gr_gamma shows as 1.0. This places the knob only; the renderer's gamma is left as
    // it is.
    menu_slider_set_value(gamma_row.slider, gr_gamma < 0.0f ? 1.0f : gr_gamma);
    // Comes after the boxes exist, because it writes the loaded values into them.
    options_apply_settings();
}

// ---- audio panel

slider_row volume_rows[3];
menu_button audio_labels[3];

template <int G> void apply_volume() {
    // G serves as both the sound group and the row's index, so the rows must be built in the order
    // of the groups.
    snd_set_group_volume(G, menu_slider_get_value(volume_rows[G].slider));
}

template <int G> void build_volume_row(panel_def &p, int y, int h, int label_id, int label_y) {
    slider_row &r = volume_rows[G];
    // The indicator sits 4 units above its slider, so that it surrounds the row.
    slider_row_init(p, r, 141, y, 118, h, 0.0f, 1.0f, 110, y - 4);
    r.slider.on_click = r.slider.on_drag = [](int x, int yy) {
        menu_slider_set_from_mouse(volume_rows[G].slider, x, yy);
        apply_volume<G>();
    };
    r.group.on_click = [](int x, int yy) { creategame_group_click(volume_rows[G].group, x, yy); };
    r.group.on_drag = [](int x, int yy) { creategame_group_drag(volume_rows[G].group, x, yy); };
    add_row(p, &r.group, [](int dir) { slider_step(volume_rows[G], dir, apply_volume<G>); });
    // The slider starts from the volume in force, without applying anything.
    menu_slider_set_value(r.slider, snd_get_group_volume(G));
    label(p, audio_labels[G], label_id, 285, label_y);
}

void build_audio_panel() {
    panel_def &p = audio_panel;
    panel_begin(p, "audio_panel.tga", 65, 75);
    build_volume_row<0>(p, 74, 20, 672, 79);
    build_volume_row<1>(p, 108, 21, 673, 112);
    build_volume_row<2>(p, 142, 20, 674, 145);
}

// ---- controls panel

slider_row sensitivity_row;
menu_checkbox invert_box;
menu_group bindings_row;
menu_gadget bindings_area;
menu_picture_button bindings_indicator, bindings_up, bindings_down, change_button, defaults_button;
menu_slider bindings_scroll;
menu_button controls_labels[2], prompt;
bool capturing = false;
constexpr int BIND_LIST_X = 135, BIND_LIST_Y = 113, BIND_LIST_W = 280, BIND_LIST_H = 164;
constexpr int TEXT_PROMPT_IDLE = 668, TEXT_PROMPT_CAPTURE = 669, TEXT_UNBOUND = 822;

control_config *controls() {
    // Null without a player; each caller tests for that and then leaves the settings alone.
    return local_player ? &local_player->settings.controls : nullptr;
}

// Switches between waiting for a key and idling, with the prompt's text to match. The prompt must
// exist already.
void set_capture(bool on) {
    capturing = on;
    prompt.set_text(menu_text(on ? TEXT_PROMPT_CAPTURE : TEXT_PROMPT_IDLE), menu_font_label);
    // set_text may widen the gadget to the longer text, so the width is set again after it.
    prompt.w = 150;
}

void controls_restore_defaults() {
    control_config *c = controls();
    if (!c) return;
    for (control_binding &b : c->controls) {
        b.key1 = b.default_key1;
        b.key2 = b.default_key2;
        b.mouse_button = b.default_mouse_button;
    }
    c->mouse_axes[1].inverted = 0;
    c->mouse_sensitivity = 0.2f;
    // The gadgets keep their own copies, so they are set along with the stored values; the 0.2
    // here has to match the one stored above.
    invert_box.ticked = 0;
    menu_slider_set_value(sensitivity_row.slider, 0.2f);
}

void apply_sensitivity() {
    if (control_config *c = controls())
        c->mouse_sensitivity = menu_slider_get_value(sensitivity_row.slider);
}

void start_capture() {
    // Brings the control about to be bound into view, in case the list was scrolled away from it.
    list_scroll_into_view(controls_list, bindings_scroll);
    set_capture(true);
}

// The first mouse button that applies while capturing: 0..2 pressed, the
// wheel forward or back; -1 for none.
int captured_button(bool left_click) {
    // The caller has already read the left button and checked where the click fell, so its answer
    // is passed in. The other buttons come next and the wheel last.
    if (left_click) return 0;
    for (int b : {1, 2})
        if (mouse_button_went_down(b)) return b;
    int dz = 0, dx = 0, dy = 0;
    mouse_get_delta(&dx, &dy, &dz);
    if (dz > 0) return CONTROL_WHEEL_UP;
    if (dz < 0) return CONTROL_WHEEL_DOWN;
    return -1;
}

void bind_button(int b) {
    string name;
    // Bindings are listed by name, so a button without one is refused. Capture goes on, leaving
    // the player free to try another.
    if (control_get_mouse_button_name(name, b) != 0 || !name.c_str()[0]) {
        fe_play_sound(FE_SND_REFUSED);
        return;
    }
    // -1 as the key means this binding is by mouse alone.
    controls_bind(-1, b);
}

void bindings_click(int, int my) {
    // During capture a click on the list is itself the button to bind, not a choice of line.
    if (capturing) {
        bind_button(0);
        return;
    }
    list_state &l = controls_list;
    // Enter passes a negative position, which stands for the selected line, so the test below
    // starts the capture at once.
    int line = my < 0 ? l.selected - l.first : list_line(bindings_area, my);
    int c = l.first + line;
    // The first click on a control selects it, and a second one starts waiting for its new key.
    if (c == l.selected)
        start_capture();
    else if (line >= 0 && c < l.count)
        l.selected = c;
}

void build_controls_panel() {
    panel_def &p = controls_panel;
    panel_begin(p, "controls_panel.tga");
    slider_row_init(p, sensitivity_row, 138, 21, 118, 20, 0.0f, 1.0f, 111, 17);
    sensitivity_row.slider.on_click = sensitivity_row.slider.on_drag = [](int x, int y) {
        menu_slider_set_from_mouse(sensitivity_row.slider, x, y);
        apply_sensitivity();
    };
    sensitivity_row.group.on_click = [](int x, int y) {
        creategame_group_click(sensitivity_row.group, x, y);
    };
    sensitivity_row.group.on_drag = [](int x, int y) {
        creategame_group_drag(sensitivity_row.group, x, y);
    };
    add_row(p, &sensitivity_row.group,
            [](int dir) { slider_step(sensitivity_row, dir, apply_sensitivity); });
    label(p, controls_labels[0], 655, 285, 22);

    checkbox_init(p, invert_box, 113, 49, 0x17); // I
    invert_box.on_click = [](int, int) {
        bool on = checkbox_flip(invert_box);
        if (control_config *c = controls()) c->mouse_axes[1].inverted = on;
    };
    add_row(p, &invert_box);
    label(p, controls_labels[1], 656, 215, 55);

    bindings_area = menu_gadget{};
    bindings_area.parent = &p.bg;
    bindings_area.x = BIND_LIST_X;
    bindings_area.y = BIND_LIST_Y;
    bindings_area.w = BIND_LIST_W;
    bindings_area.h = BIND_LIST_H;
    bindings_area.on_click = bindings_click;
    menu_picture_button_init(bindings_indicator, "", "indicator_selected.tga", 110, 106, -1, "",
                             menu_font_label);
    bindings_indicator.parent = &p.bg;
    menu_picture_button_init(bindings_up, "cyclebutton_u.tga", "cyclebutton_u_on.tga", 417, 110, -1,
                             "", menu_font_label);
    bindings_up.parent = &p.bg;
    bindings_up.on_click = [](int, int) { list_scroll(controls_list, bindings_scroll, -1); };
    menu_picture_button_init(bindings_down, "cyclebutton_d.tga", "cyclebutton_d_on.tga", 417, 262,
                             -1, "", menu_font_label);
    bindings_down.parent = &p.bg;
    bindings_down.on_click = [](int, int) { list_scroll(controls_list, bindings_scroll, 1); };
    menu_slider_init(bindings_scroll, &p.bg, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 418,
                     130, 16, 132, 0.0f, 1.0f);
    bindings_scroll.vertical = 1;
    bindings_scroll.on_click = bindings_scroll.on_drag = [](int x, int y) {
        list_drag(controls_list, bindings_scroll, x, y);
    };
    bindings_row = menu_group{};
    bindings_row.parent = &p.bg;
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&bindings_area),
          static_cast<menu_gadget *>(&bindings_indicator), static_cast<menu_gadget *>(&bindings_up),
          static_cast<menu_gadget *>(&bindings_down), static_cast<menu_gadget *>(&bindings_scroll)})
        menu_group_add(bindings_row, g);
    bindings_row.on_click = [](int x, int y) {
        // A key press has no position to look up within the group, so it goes straight to the
        // list.
        if (x < 0) {
            bindings_click(x, y);
            return;
        }
        creategame_group_click(bindings_row, x, y);
    };
    bindings_row.on_drag = [](int x, int y) { creategame_group_drag(bindings_row, x, y); };
    // This is row 2, after the sensitivity and the invert box. controls_panel_key and
    // controls_capture_mouse both rely on the number.
    add_row(p, &bindings_row);
    add_renders(p, {&bindings_indicator, &bindings_up, &bindings_down, &bindings_scroll});

    menu_picture_button_init(change_button, "", "lit_button_selected.tga", 112, 294, 0x2E,
                             menu_text(166), menu_font_label);
    change_button.parent = &p.bg;
    // Has the same effect as clicking the selected line of the list.
    change_button.on_click = [](int, int) { start_capture(); };
    add_row(p, &change_button);
    menu_picture_button_init(defaults_button, "", "lit_button_selected.tga", 112, 328, 0x20,
                             menu_text(645), menu_font_label);
    defaults_button.parent = &p.bg;
    defaults_button.on_click = [](int, int) {
        // Resetting discards every custom binding, so it is handed to a question box rather than
        // done at once.
        popup_question(menu_text(805), menu_text(806), controls_restore_defaults, nullptr, 0);
    };
    add_row(p, &defaults_button);
    add_renders(p, {&change_button, &defaults_button});

    menu_button_init(prompt, &p.bg, 133, 94, "", menu_font_label);
    prompt.highlight();
    menu_screen_add_render(p.lists, &prompt);
    // Gives the prompt, made empty above, its idle text.
    set_capture(false);

    controls_list = {};
    controls_list.visible = lines_in(BIND_LIST_H);
    if (control_config *c = controls()) {
        controls_list.count = c->num_controls;
        menu_slider_set_value(sensitivity_row.slider, c->mouse_sensitivity);
        invert_box.ticked = c->mouse_axes[1].inverted;
    }
}

void draw_controls_panel(int x) {
    draw_panel(controls_panel, x);
    control_config *c = controls();
    if (!c) return;
    const list_state &l = controls_list;
    int top = menu_scale_to_y(menu_gadget_get_y(&bindings_area));
    // Ends at the last visible line or the last control, whichever comes first.
    for (int k = 0; k < l.visible && l.first + k < l.count; ++k) {
        const control_binding &b = c->controls[l.first + k];
        if (l.first + k == l.selected) draw_list_bar(bindings_area, k, BIND_LIST_W);
        string bound;
        // One name is shown for each control: the first key if set, else the mouse button, else
        // the text for an unbound control.
        if (b.key1 >= 0)
            control_get_key_name(bound, b.key1);
        else if (b.mouse_button >= 0)
            control_get_mouse_button_name(bound, b.mouse_button);
        else
            bound = menu_text(TEXT_UNBOUND);
        int y = top + k * menu_list_font_height;
        gr_set_color(255, 255, 255, 255);
        gr_string(menu_scale_to_x(x + BIND_LIST_X), y, b.name.c_str(), menu_font_list,
                  gr_mode_bitmap_point);
        gr_string(menu_scale_to_x(x + 305), y, bound.c_str(), menu_font_list, gr_mode_bitmap_point);
    }
}

// The controls panel's own keys; key is consumed (0) while capturing.
bool controls_panel_key(int &key) {
    if (capturing) {
        // The modifier bits are dropped, so Shift with A binds plain A.
        int k = key & 0xFF;
        if (key != KEY_ESC) {
            string name;
            // A key is refused when its code lies beyond the name table or when it has no name to
            // show in the list.
            bool refused = (key & ~(KEY_SHIFTED | KEY_ALTED | KEY_CTRLED)) >= KEY_NUM_NAMES ||
                           control_get_key_name(name, k) != 0 || !name.c_str()[0];
            // Escape is listed again because the test above compares the whole code, and Escape
            // with a modifier gets past it.
            constexpr int never[] = {KEY_ESC,   KEY_PRINT_SCRN, KEY_PAUSE, 0xC6,
                                     KEY_GRAVE, KEY_LALT,       KEY_RALT};
            for (int bad : never)
                refused = refused || k == bad;
            if (refused)
                fe_play_sound(FE_SND_REFUSED);
            else
                controls_bind(k, -1);
        }
        // controls_bind has ended the capture already; this covers a refused key and a cancel.
        set_capture(false);
        key = 0;
        return true;
    }
    list_state &l = controls_list;
    if ((key == KEY_UP || key == KEY_DOWN) && controls_panel.lists.focus == 2) {
        l.selected = std::clamp(l.selected + (key == KEY_UP ? -1 : 1), 0, std::max(0, l.count - 1));
        fe_play_sound(key == KEY_UP ? FE_SND_NEXT : FE_SND_PREV);
        list_scroll_into_view(l, bindings_scroll);
        return true;
    }
    return false;
}

// Mouse buttons while capturing; a left click outside every row cancels.
bool controls_capture_mouse() {
    if (!capturing) return false;
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    bool left = mouse_button_went_down(0);
    panel_def &p = controls_panel;
    int hit = menu_hit_test(mx, my, p.lists.click_list, p.lists.click_count);
    if (left && hit < 0) {
        set_capture(false);
        return true;
    }
    // A left click on another row belongs to that row, so it is not taken as a binding.
    if (left && hit != 2) return false;
    menu_gadget *const area[] = {&bindings_area};
    // Clicks on the arrows and scroll bar stay ordinary, so the list can be scrolled during a
    // capture.
    if (left && menu_hit_test(mx, my, area, 1) != 0) return false;
    // The other buttons and the wheel are bound wherever the pointer is; only the left button
    // depends on its position.
    int b = captured_button(left);
    if (b >= 0) bind_button(b);
    return b >= 0;
}

// ---- the panels' shared key and mouse handling

void panel_key(int &key) {
    int which = sc.col.current_panel;
    panel_def *p = shown_panel();
    if (!p) return;
    // Asked first because a capture must receive Escape, Enter, Tab and the hotkeys as keys to
    // bind rather than as commands.
    if (which == OPTIONS_CONTROLS && controls_panel_key(key)) return;
    int &row = p->lists.focus;
    if (key == KEY_ESC) {
        // Escape closes the panel and stays in the menu; leaving takes the column's own keys.
        options_panel_close();
        fe_play_sound(FE_SND_ROW_ACTIVATE);
    } else if (key == KEY_ENTER) {
        menu_gadget *g = p->clicks[row];
        // -1, -1 marks a keyboard press for the row's handler.
        if (g->enabled && g->on_click) g->on_click(-1, -1);
        fe_play_sound(FE_SND_ROW_ACTIVATE);
    } else if (creategame_panel_tab(key, p->lists.click_count, row)) {
    } else if (which == OPTIONS_GAME && game_panel_key(key)) {
    } else if (key == KEY_LEFT || key == KEY_RIGHT) {
        // Check boxes and plain buttons have no step, so Left and Right do nothing on them.
        if (p->step[row]) p->step[row](key == KEY_LEFT ? -1 : 1);
    } else {
        // Hotkeys come last, after the keys with a fixed meaning. A disabled row is passed over
        // and takes no focus.
        for (int i = 0; i < p->lists.click_count; ++i) {
            menu_gadget *g = p->clicks[i];
            if (g->hotkey != key || !g->enabled) continue;
            row = i;
            if (g->on_click) g->on_click(-1, -1);
            fe_play_sound(FE_SND_ROW_ACTIVATE);
            break;
        }
    }
}

void panel_mouse() {
    panel_def *p = shown_panel();
    if (!p) return;
    // A captured click must not also press the row beneath it, so the usual handling is skipped.
    if (sc.col.current_panel == OPTIONS_CONTROLS && controls_capture_mouse()) return;
    menu_panel_mouse(p->lists.click_list, p->lists.click_count, p->lists.focus, nullptr,
                     sc.col.panel_focus);
}

// ---- the column

void activate(int i) {
    if (i < 0 || i >= OPTIONS_BUTTONS || !buttons[i].enabled) return;
    fe_play_sound(FE_SND_ACTIVATE);
    if (i == OPTIONS_BACK) {
        // The panel is sent away and any capture ended before the menu itself is left.
        options_panel_close();
        menu_back();
        return;
    }
    // Another button may swap the controls panel away, where a capture would go on taking keys
    // unseen.
    if (capturing) set_capture(false);
    menu_column_toggle_panel(sc.col, i);
}

int key_handler(int key) {
    if (key == 0) return 0;
    // One side gets the key, never both, so a letter used by a button and a row acts on the one in
    // charge.
    if (sc.col.panel_focus)
        panel_key(key);
    else
        menu_column_key(sc.col, button_list, OPTIONS_BUTTONS, OPTIONS_BACK, key, activate);
    return 0;
}

void process_mouse() {
    menu_column_mouse(sc.col, button_list, OPTIONS_BUTTONS, activate);
    panel_mouse();
}

void build() {
    // Built at 0, 0 because place_buttons sets the real positions on entry.
    for (int i = 0; i < OPTIONS_BUTTONS; ++i)
        menu_picture_button_init(buttons[i], defs[i].bitmap, "button_selected.tga", 0, 0,
                                 defs[i].hotkey, menu_text(defs[i].caption), menu_font_button);
    build_game_panel();
    build_perf_panel();
    build_audio_panel();
    build_controls_panel();
    menu_bitmap_init(title_bar, "titlebar.tga", MENU_PANEL_START_X, MENU_TITLE_BAR_Y);
    // A child of the title bar, so sliding the bar in carries the text.
    menu_button_init(title_text, &title_bar, 140, 12, menu_text(TEXT_TITLE), menu_font_title);
    title_text.highlight();
    sc.built = true;
}

} // namespace

void options_apply_settings() {
    // The stored values, then the stored preset over them.
    if (local_player) {
        const player_settings_block &s = local_player->settings;
        // Stored numbers are clamped because they select captions and detail levels.
        perf.preset = std::clamp(s.perf_preset, 0, 3);
        perf.texture = std::clamp(s.perf_a, 0, 2);
        perf.model = std::clamp(s.perf_b, 0, 2);
        perf.shadows = local_player->options[PLAYER_OPT_SHADOWS];
        perf.decals = local_player->options[PLAYER_OPT_DECALS];
        perf.lights = local_player->options[PLAYER_OPT_DYNAMIC_LIGHTS];
        // The player's option is a plain yes or no; set, it means filter 1, with the mip filter
        // off.
        perf.filter = local_player->options[PLAYER_OPT_FILTER_POINT] ? 1 : 0;
    }
    filter_row.box.current = perf.filter;
    gr_set_mip_filter(perf.filter == 0);
    // Presets 0 to 2 replace the details and switches just loaded, while 3 keeps them. The filter
    // is outside the presets and was applied above.
    perf_apply_preset(perf.preset);
}

void perf_apply_preset(int preset) {
    // Fills perf from the preset; a number other than 0, 1 or 2 becomes 3 and keeps the present
    // values. The rest of the function then copies perf to the gadgets, the player and the engine.
    switch (preset) {
    case 0:
        perf.texture = perf.model = 2;
        perf.shadows = perf.decals = perf.lights = false;
        break;
    case 1:
        perf.texture = perf.model = 1;
        perf.shadows = perf.decals = perf.lights = true;
        break;
    case 2:
        perf.texture = perf.model = 0;
        perf.shadows = perf.decals = perf.lights = true;
        break;
    default:
        preset = 3;
        break;
    }
    perf.preset = preset;
    // Writing the gadgets directly does not call their handlers, so this cannot come back round as
    // a change to custom.
    preset_row.box.current = preset;
    texture_row.box.current = perf.texture;
    model_row.box.current = perf.model;
    shadows_box.ticked = perf.shadows;
    decals_box.ticked = perf.decals;
    lights_box.ticked = perf.lights;
    if (local_player) {
        player_settings_block &s = local_player->settings;
        s.perf_preset = preset;
        s.perf_a = perf.texture;
        s.perf_b = perf.model;
        local_player->options[PLAYER_OPT_SHADOWS] = perf.shadows;
        local_player->options[PLAYER_OPT_DECALS] = perf.decals;
        local_player->options[PLAYER_OPT_DYNAMIC_LIGHTS] = perf.lights;
        local_player->options[PLAYER_OPT_FILTER_POINT] = perf.filter == 1;
    }
    // The engine's switches are set even without a player.
    shadows_enabled = perf.shadows;
    g_decal_faces_enabled = perf.decals;
    g_light_set_dynamic_enabled(perf.lights);
    mesh_detail_level = perf.model;
    bm_set_texture_resolution(perf.texture == 1 || perf.texture == 2 ? perf.texture : 0);
}

void controls_bind(int key, int mouse_button) {
    control_config *c = controls();
    // Ended before the checks, so the menu does not stay waiting when there is nothing to bind to.
    set_capture(false);
    if (!c) return;
    int sel = controls_list.selected;
    if (sel < 0 || sel >= CONTROL_MAX) return;
    // Takes the key or button away from every other control, so that one input does not drive two.
    // The selected control is skipped because it is overwritten below.
    for (int i = 0; i < CONTROL_MAX; ++i) {
        if (i == sel) continue;
        control_binding &b = c->controls[i];
        if (key >= 0 && b.key1 == key) b.key1 = -1;
        if (key >= 0 && b.key2 == key) b.key2 = -1;
        if (mouse_button >= 0 && b.mouse_button == mouse_button) b.mouse_button = -1;
    }
    // Callers pass a key with -1 for the button, or the reverse, so the new binding replaces both
    // of the old ones. The second key is cleared as well.
    c->controls[sel].key1 = static_cast<int16_t>(key);
    c->controls[sel].key2 = -1;
    c->controls[sel].mouse_button = static_cast<int16_t>(mouse_button);
}

void options_panel_take_focus() {
    sc.col.panel_focus = true;
}

void options_panel_close() {
    sc.col.panel_focus = false;
    if (capturing) set_capture(false);
    // With no panel out there is nothing to slide; otherwise it leaves and none takes its place.
    if (sc.col.current_panel != NO_PANEL) menu_column_slide_panel_out(sc.col, NO_PANEL);
}

bool options_panel_has_focus() {
    return sc.col.panel_focus;
}

void options_enter(int) {
    // Must come first: the values go into built gadgets, and the column's start depends on a
    // button's width.
    if (!sc.built) build();
    game_panel_values();
    sc.title_x = MENU_PANEL_START_X;
    sc.col.column_x = column_start();
    sc.col.panel_x = MENU_PANEL_START_X;
    sc.col.panel_speed = 0.0f;
    // No panel is shown or waiting, so the menu opens with the buttons alone.
    sc.col.current_panel = sc.col.requested_panel = NO_PANEL;
    sc.col.focus = 0;
    sc.col.panel_focus = false;
    fe_play_sound(FE_SND_SLIDE_IN);
    sc.active = true;
    // Follows column_x, from which the buttons are placed.
    place_buttons();
    mouse_set_cursor_hidden(false);
}

void options_leave(int, bool immediate) {
    // At once, the column jumps to its start, so options_leave_done answers true straight away.
    // Otherwise it slides out, with a sound if the menu was still active.
    if (immediate)
        sc.col.column_x = column_start();
    else if (sc.active)
        fe_play_sound(FE_SND_SLIDE_OUT);
    if (capturing) set_capture(false);
    sc.col.panel_focus = false;
    // Nothing is to follow, and the positive speed sends the panel back to the right.
    sc.col.requested_panel = NO_PANEL;
    sc.col.panel_speed = MENU_PANEL_SPEED;
    sc.active = false;
}

bool options_leave_done() {
    // True once the column is back where it entered from; options_do_frame has to go on running
    // until then.
    return static_cast<int>(sc.col.column_x) <= static_cast<int>(column_start());
}

void options_do_frame(int frozen) {
    // Input needs an unfrozen frame and an active menu; moving and drawing go on without it, so
    // the slide out is still seen.
    menu_column_input(sc.col, frozen == 0 && sc.active, buttons, OPTIONS_BUTTONS, place_buttons,
                      key_handler, process_mouse);
    menu_column_draw_title(sc.title_x, sc.active, title_bar, title_text);
    menu_column_move_panel(sc.col);
    // Taken after the panel has moved, so that the image, its rows and the list text share one
    // position this frame.
    int x = static_cast<int>(sc.col.panel_x);
    switch (sc.col.current_panel) {
    case OPTIONS_GAME:
        draw_game_panel(x);
        break;
    case OPTIONS_PERFORMANCE:
        // This panel and the audio one hold gadgets alone; the other two add their list text in
        // functions of their own.
        draw_panel(perf_panel, x);
        break;
    case OPTIONS_AUDIO:
        draw_panel(audio_panel, x);
        break;
    case OPTIONS_CONTROLS:
        draw_controls_panel(x);
        break;
    default:
        break;
    }
    // Drawn last, so the buttons lie over a panel sliding behind them.
    menu_column_draw_buttons(sc.col, sc.active, column_start(), buttons, OPTIONS_BUTTONS,
                             place_buttons);
}

options_view options_get_view() {
    // Starts zeroed, so with no panel shown the row count and rectangles stay at zero.
    options_view v{};
    v.active = sc.active;
    v.selected = sc.col.focus;
    v.active_panel = sc.col.current_panel;
    v.pending_panel = sc.col.requested_panel;
    v.panel_focus = sc.col.panel_focus;
    v.panel_x = sc.col.panel_x;
    v.column_x = sc.col.column_x;
    v.title_x = sc.title_x;
    for (int i = 0; i < OPTIONS_BUTTONS; ++i)
        v.button_y[i] = buttons[i].y;
    v.button_w = buttons[0].w;
    v.button_h = buttons[0].h;
    if (panel_def *p = shown_panel()) {
        v.row = p->lists.focus;
        v.rows = p->lists.click_count;
        for (int i = 0; i < v.rows; ++i) {
            // Absolute design positions, not screen pixels; they follow the panel while it slides.
            v.row_x[i] = menu_gadget_get_x(p->clicks[i]);
            v.row_y[i] = menu_gadget_get_y(p->clicks[i]);
            v.row_w[i] = p->clicks[i]->w;
            v.row_h[i] = p->clicks[i]->h;
        }
    }
    v.preset = perf.preset;
    v.texture_detail = perf.texture;
    v.model_detail = perf.model;
    v.filter = perf.filter;
    v.selected_control = controls_list.selected;
    v.first_control = controls_list.first;
    v.visible_controls = controls_list.visible;
    v.capturing = capturing;
    v.difficulty_choice = difficulty_row.box.current;
    v.selected_weapon = weapons_list.selected;
    v.weapon_count = weapons_list.count;
    for (int g = 0; g < 3; ++g)
        v.volume[g] = menu_slider_get_value(volume_rows[g].slider);
    return v;
}

void options_forget() {
    // Clears the built flag as well, so the next entry builds every gadget again and reads the
    // settings of the player then present.
    sc = screen_state{};
    capturing = false;
    perf = perf_values{};
}
