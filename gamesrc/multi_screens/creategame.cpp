/*
 * Runs the menu screen where a host sets up a netgame: a column of buttons, and a server or
 * advanced options panel that slides in beside it. creategame_enter builds and resets everything,
 * then creategame_do_frame takes input, moves the panel and draws, in that order. The sliding and
 * focus live in sc.col, the level list in lv and the other choices in the widgets themselves until
 * start_server copies them into netgame and launches the game. The menu_column_ and menu_panel_
 * functions work on state passed to them, so they do not depend on this screen.
 */
#include "gamesrc/multi_screens/creategame.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/creategame_advanced.h"
#include "gamesrc/interface/creategame_panel.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_rules/server_options.h"
#include "gamesrc/player/player.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/registry.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/frametime.h"
#include "ysdk/yfile/packfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int TEXT_TITLE = 851, TEXT_DEFAULT_SERVER_NAME = 834, TEXT_SERVER_NAME = 697,
              TEXT_GAME_TYPE = 698, TEXT_MAX_PLAYERS = 699, TEXT_PASSWORD = 449, TEXT_LEVELS = 700,
              TITLE_NO_LEVEL = 768, TEXT_NO_LEVEL = 795, TITLE_LAN_ONLY = 832;
constexpr const char *LAN_ONLY_TEXT =
    "The Tarnwell game tracker could not be reached: the game runs in LAN-only mode.";
constexpr int HOTKEY_A = 0x1E, HOTKEY_R = 0x13, HOTKEY_P = 0x19;
constexpr int DELVECUT_LIMIT = 64;
// Sizes in unscaled menu units; drawing and hit tests multiply them by the menu scale. NAME_AT is
// where a level's name starts within its row, and NAME_MAX is the longest name drawn, in
// characters.
constexpr int ROWS_W = 288, ROWS_H = 145, NAME_AT = 75, NAME_MAX = 32;
constexpr const char *REG_SERVER_NAME = "ServerName";
constexpr const char *REG_PASSWORD = "ServerPassword";
constexpr const char *REG_PASSWORD_CHECKED = "ServerPasswordChecked";

// ---- the screen

enum { BUTTON_SERVER, BUTTON_ADVANCED, BUTTON_START, BUTTON_BACK, BUTTONS };

// One button of the column. The caption is a text number for menu_text, and the action runs on a
// click, on Enter or on the hotkey.
struct button_def {
    const char *bitmap;
    int hotkey;
    int caption;
    void (*action)();
};

void toggle_server_panel();
void toggle_advanced_panel();
void start_server();
void back();

// The order must follow the enum above, since build_screen and activate index this table with the
// button's number.
const button_def button_defs[BUTTONS] = {
    {"button_more.tga", 0x18, 43, toggle_server_panel},
    {"button_more.tga", HOTKEY_A, 769, toggle_advanced_panel},
    {"button.tga", 0x1F, 770, start_server},
    {"button.tga", 0x30, 772, back},
};

menu_bitmap title_bar;
menu_button title_text;
menu_picture_button buttons[BUTTONS];
menu_gadget *const button_list[BUTTONS] = {&buttons[0], &buttons[1], &buttons[2], &buttons[3]};

struct screen_state {
    bool built = false;
    // Chooses where the title and the column slide to: their stops while true, back to their
    // starts while false.
    bool active = false;
    float title_x = MENU_PANEL_START_X;
    menu_column_state col;
};
screen_state sc;

// ---- the server options panel

constexpr int max_players_choices[] = {2, 3, 4, 6, 8, 10, 12, 16};
// An index into the choices, not a count: entry 4 is 8 players.
constexpr int MAX_PLAYERS_START = 4;

// The gadgets below hang from this bitmap, directly or through a parent, so moving its x moves the
// whole panel.
menu_bitmap panel;
menu_group name_group;
menu_inputbox name_box;
menu_picture_button name_indicator;
menu_button name_label;
menu_cycle_group game_type;
menu_button game_type_label;
menu_cycle_group max_players;
menu_button max_players_label;
menu_group password_group;
menu_checkbox password_check;
menu_inputbox password_box;
menu_button password_label;
menu_group levels_group;
// Takes the clicks on the list but is not in the render list; draw_level_rows paints the rows.
menu_gadget level_rows;
menu_picture_button levels_indicator, scroll_up, scroll_down;
menu_slider scroll_slider;
menu_button levels_label;
menu_picture_button add_all, remove_all;

// The panel's click list, in order.
enum {
    // These values index panel_lists.click_list, so build_panel must add the gadgets in the same
    // order.
    FOCUS_NAME,
    FOCUS_GAME_TYPE,
    FOCUS_MAX_PLAYERS,
    FOCUS_PASSWORD,
    FOCUS_LEVELS,
    FOCUS_ADD_ALL,
    FOCUS_REMOVE_ALL
};

menu_gadget *panel_clicks[7];
// build_panel uses 23 of these 25 places and all 7 click places; a new gadget may need larger
// arrays and larger limits below.
menu_gadget *panel_renders[25];
menu_screen panel_lists = {panel_renders,       25,     0, panel_clicks, 7, 0, 0, FE_SND_ROW_FOCUS,
                           FE_SND_ROW_ACTIVATE, nullptr};

struct level_lists {
    bool built = false;
    // Set by a click into an input box. While it is set, moving the mouse does not take the focus
    // away from the typing.
    bool input_clicked = false;
    std::vector<std::string> all, shown;
    std::vector<int> selection; // indices into shown, in play order
    // An index into shown. It is 0 for an empty list too, so its users check the range first.
    int cursor = 0;
    int top = 0;
};
level_lists lv;

// ---- the level list

// The level files of the mounted packs, extension removed, each name once.
void read_all_levels() {
    lv.all.clear();
    char *list = nullptr;
    int count = 0;
    packfile_list_files("zql", &list, &count, nullptr);
    // The list is a run of zero-terminated names closed by an empty one; each step skips a name
    // and its terminator.
    for (const char *name = list; name && *name; name += std::strlen(name) + 1) {
        // A coarse filter that accepts the marks anywhere in the name; fill_shown_levels later
        // asks for the game type's prefix at the beginning.
        if (!str_stristr(name, "m_") && !str_stristr(name, "dm") && !str_stristr(name, "ctf"))
            continue;
        std::string base(name, std::strrchr(name, '.'));
        // Names are compared without case, so a level that several packs hold under different
        // spellings is listed once, as first found.
        bool seen = std::any_of(lv.all.begin(), lv.all.end(), [&](const std::string &s) {
            return str_icmp(s.c_str(), base.c_str()) == 0;
        });
        if (!seen) lv.all.push_back(base);
    }
    std::free(list);
}

// The selection holds indices into shown, so it cannot outlive a refill and is emptied with it.
// Callers follow with set_top(0) to bring the slider back as well.
void fill_shown_levels() {
    lv.shown.clear();
    for (const std::string &name : lv.all)
        if (server_options_level_matches_game_type(name.c_str(), game_type.box.current))
            lv.shown.push_back(name);
    lv.selection.clear();
    lv.cursor = lv.top = 0;
}

int visible_rows() {
    // A font height of 0 would divide by zero, so at least 1 is used. At a scale of 1 and a font
    // 12 high, 145 / 12 gives 12 whole rows.
    int h = menu_list_font_height > 0 ? menu_list_font_height : 1;
    return static_cast<int>(static_cast<float>(ROWS_H) * menu_scale_y / static_cast<float>(h));
}

// The largest first row that still fills the list: 20 levels with 12 visible give 8, and a list
// that fits gives 0.
int scroll_room() {
    return std::max(static_cast<int>(lv.shown.size()) - visible_rows(), 0);
}

// Scrolling goes through here so that the slider follows the list: row 2 of a room of 8 puts it at
// 0.25. Out-of-range values are clamped, so callers may step past the ends.
void set_top(int top) {
    int room = scroll_room();
    lv.top = std::clamp(top, 0, room);
    menu_slider_set_value(scroll_slider,
                          room > 0 ? static_cast<float>(lv.top) / static_cast<float>(room) : 0.0f);
}

void keep_cursor_visible() {
    if (lv.cursor < lv.top) set_top(lv.cursor);
    // The cursor becomes the last visible row: with 12 rows from 0, moving it to 12 sets the top
    // to 1.
    if (lv.cursor >= lv.top + visible_rows()) set_top(lv.cursor - visible_rows() + 1);
}

// The level's place in the play order, -1 when not chosen.
int place_of(int level) {
    auto it = std::find(lv.selection.begin(), lv.selection.end(), level);
    return it == lv.selection.end() ? -1 : static_cast<int>(it - lv.selection.begin());
}

// A chosen level leaves the order (those after it move up); another joins
// at its end.
void toggle_level(int level) {
    if (level < 0 || level >= static_cast<int>(lv.shown.size())) return;
    int at = place_of(level);
    // With the order 4, 1, 7, toggling 1 leaves 4, 7, and level 7 is then numbered 2.
    if (at >= 0)
        lv.selection.erase(lv.selection.begin() + at);
    else
        lv.selection.push_back(level);
}

void row_click(int, int my) {
    // A negative position stands for a keyboard call, which points at no row.
    if (my < 0) return;
    int h = menu_list_font_height > 0 ? menu_list_font_height : 1;
    int first = static_cast<int>(static_cast<float>(menu_gadget_get_y(&level_rows)) * menu_scale_y);
    int row = (my - first) / h;
    // The test against first is needed because integer division rounds toward zero: a point just
    // above the list would otherwise count as row 0.
    if (my < first || row >= visible_rows()) return;
    int level = lv.top + row;
    if (level >= static_cast<int>(lv.shown.size())) return;
    lv.cursor = level;
    toggle_level(level);
}

void draw_level_rows() {
    int left = menu_scale_to_x(menu_gadget_get_x(&level_rows));
    int first = static_cast<int>(static_cast<float>(menu_gadget_get_y(&level_rows)) * menu_scale_y);
    int width = menu_scale_to_x(ROWS_W);
    int h = menu_list_font_height;
    int name_x = left + menu_scale_to_x(NAME_AT);
    // Numbers are right-aligned at three quarters of the way to the name, which is 56 pixels at a
    // scale of 1.
    int number_right = left + static_cast<int>(0.75f * NAME_AT * menu_scale_x);
    for (int i = 0; i < visible_rows(); ++i) {
        int level = lv.top + i;
        if (level >= static_cast<int>(lv.shown.size())) break;
        int y = first + i * h;
        // The cursor's row is a filled bar in the list colour, so its text has to switch to the
        // selected colour to stay readable.
        if (level == lv.cursor) {
            gr_set_color_rec(menu_list_color);
            gr_rect(left - 2, y, width + 4, h, menu_mode_fill);
            gr_set_color_rec(menu_selected_text_color);
        } else {
            gr_set_color_rec(menu_list_color);
        }
        int at = place_of(level);
        char text[NAME_MAX + 8];
        // Two glyphs of the list font tell a chosen level from one that is not.
        std::snprintf(text, sizeof text, " %c", at >= 0 ? '\xAB' : '\xAA');
        gr_string(left, y, text, menu_font_list, gr_mode_bitmap_point);
        if (at >= 0)
            std::snprintf(text, sizeof text, "%2d", at + 1);
        else
            std::snprintf(text, sizeof text, "--");
        int tw = 0, th = 0;
        gr_get_string_size(&tw, &th, text, -1, menu_font_list);
        gr_string(number_right - tw, y, text, menu_font_list, gr_mode_bitmap_point);
        // The name is cut to 32 characters first, then menu_shorten_text fits it to the width left
        // of the row.
        std::snprintf(text, NAME_MAX + 1, "%s", lv.shown[static_cast<size_t>(level)].c_str());
        menu_shorten_text(text, menu_font_list, width - menu_scale_to_x(NAME_AT), NAME_MAX);
        gr_string(name_x, y, text, menu_font_list, gr_mode_bitmap_point);
    }
}

// Levels already chosen keep their places and the rest follow in list order: with 3, 1 chosen out
// of five, the order becomes 3, 1, 0, 2, 4.
void add_all_levels(int, int) {
    for (int i = 0; i < static_cast<int>(lv.shown.size()); ++i)
        if (place_of(i) < 0) lv.selection.push_back(i);
}

void remove_all_levels(int, int) {
    lv.selection.clear();
}

// The type must step before the refill, which reads it. Changing the type drops the chosen levels,
// as they belong to the old list.
void step_game_type(int dir) {
    menu_cycle_group_step(game_type, dir);
    fill_shown_levels();
    set_top(0);
}

// Serves the checkbox, Enter and the hotkey alike; the position is ignored. The choice is saved to
// the registry at once, not at the start of the game.
void toggle_password(int, int) {
    password_check.ticked = !password_check.ticked;
    if (password_check.ticked)
        password_box.enable();
    else
        password_box.disable();
    fe_play_sound(password_check.ticked ? FE_SND_TICK : FE_SND_UNTICK);
    reg_write_int(nullptr, REG_PASSWORD_CHECKED, password_check.ticked ? 1 : 0);
}

void input_box_clicked(int, int) {
    lv.input_clicked = true;
}

void build_panel() {
    // The bitmap comes first, because what follows is placed relative to it.
    menu_bitmap_init(panel, "server_options_panel.tga", MENU_PANEL_START_X, MENU_PANEL_Y);
    int font = menu_font_label;
    auto label = [font](menu_button &b, int x, int y, int text) {
        menu_button_init(b, &panel, x, y, menu_text(text), font);
        // Labels stay lit: they are in neither a group nor the click list, so the focus code does
        // not reach them.
        b.highlight();
    };
    auto group = [](menu_group &g, std::initializer_list<menu_gadget *> children) {
        // Starting from an empty group keeps the children from piling up when the panel is built
        // again after creategame_forget.
        g = menu_group{};
        g.parent = &panel;
        for (menu_gadget *c : children)
            menu_group_add(g, c);
    };

    char name[REG_STRING_SIZE];
    reg_read_string_default(nullptr, REG_SERVER_NAME, name, menu_text(TEXT_DEFAULT_SERVER_NAME),
                            sizeof name);
    menu_inputbox_init(name_box, &panel, 136, 23, name, font, 181);
    name_box.on_click = input_box_clicked;
    menu_picture_button_init(name_indicator, "", "indicator_selected.tga", 110, 17, -1, "", font);
    name_indicator.parent = &panel;
    group(name_group, {&name_box, &name_indicator});
    name_group.on_click = [](int x, int y) { creategame_group_click(name_group, x, y); };
    label(name_label, 330, 23, TEXT_SERVER_NAME);

    // The captions stand in the order of the game type values, so the box's current index can be
    // used as the type itself.
    const char *types[] = {server_options_game_type_name(0), server_options_game_type_name(1)};
    menu_cycle_group_init(game_type, &panel, 150, 55, types, 2, font);
    game_type.group.on_click = [](int x, int y) { creategame_group_click(game_type.group, x, y); };
    game_type.prev.on_click = [](int, int) { step_game_type(-1); };
    game_type.next.on_click = [](int, int) { step_game_type(1); };
    label(game_type_label, 285, 55, TEXT_GAME_TYPE);

    char counts[std::size(max_players_choices)][4];
    const char *count_texts[std::size(max_players_choices)];
    for (size_t i = 0; i < std::size(max_players_choices); ++i) {
        std::snprintf(counts[i], sizeof counts[i], "%d", max_players_choices[i]);
        count_texts[i] = counts[i];
    }
    menu_cycle_group_init(max_players, &panel, 150, 88, count_texts,
                          static_cast<int>(std::size(max_players_choices)), font);
    // Has to follow the init, which replaces the whole box and would lose an earlier choice.
    max_players.box.current = MAX_PLAYERS_START;
    max_players.group.on_click = [](int x, int y) {
        creategame_group_click(max_players.group, x, y);
    };
    max_players.prev.on_click = [](int, int) { menu_cycle_group_step(max_players, -1); };
    max_players.next.on_click = [](int, int) { menu_cycle_group_step(max_players, 1); };
    label(max_players_label, 285, 88, TEXT_MAX_PLAYERS);

    int checked = 0;
    reg_read_int(nullptr, REG_PASSWORD_CHECKED, &checked, 0);
    menu_checkbox_init(password_check, "", "checkbox_selected.tga", "checkbox_checked.tga", 113,
                       112, HOTKEY_P, "", font);
    password_check.parent = &panel;
    password_check.ticked = checked ? 1 : 0;
    password_check.on_click = toggle_password;
    char password[REG_STRING_SIZE];
    reg_read_string_default(nullptr, REG_PASSWORD, password, "", sizeof password);
    menu_inputbox_init(password_box, &panel, 132, 118, password, font, 215);
    std::memset(password, 0, sizeof password);
    password_box.masked = true;
    password_box.on_click = input_box_clicked;
    // The stored tick decides whether the box starts usable; toggle_password keeps the two
    // together from then on.
    if (!checked) password_box.disable();
    group(password_group, {&password_check, &password_box});
    password_group.on_click = [](int x, int y) { creategame_group_click(password_group, x, y); };
    label(password_label, 360, 118, TEXT_PASSWORD);

    level_rows = menu_gadget{};
    level_rows.parent = &panel;
    level_rows.x = 134;
    level_rows.y = 174;
    level_rows.w = ROWS_W;
    level_rows.h = ROWS_H;
    level_rows.on_click = row_click;
    menu_picture_button_init(levels_indicator, "", "indicator_selected.tga", 110, 140, -1, "",
                             font);
    levels_indicator.parent = &panel;
    menu_picture_button_init(scroll_up, "cyclebutton_u.tga", "cyclebutton_u_on.tga", 424, 174, -1,
                             "", font);
    scroll_up.parent = &panel;
    scroll_up.on_click = [](int, int) {
        fe_play_sound(FE_SND_NEXT);
        set_top(lv.top - 1);
    };
    menu_picture_button_init(scroll_down, "cyclebutton_d.tga", "cyclebutton_d_on.tga", 424, 300, -1,
                             "", font);
    scroll_down.parent = &panel;
    scroll_down.on_click = [](int, int) {
        fe_play_sound(FE_SND_PREV);
        set_top(lv.top + 1);
    };
    menu_slider_init(scroll_slider, &panel, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 425,
                     192, 16, 110, 0.0f, 1.0f);
    // Clicking and dragging share one handler. The slider's 0 to 1 is scaled to the scroll room
    // and rounded: 0.25 of 10 gives row 3. set_top then snaps the slider to that row's exact
    // place.
    scroll_slider.on_click = scroll_slider.on_drag = [](int x, int y) {
        menu_slider_set_from_mouse(scroll_slider, x, y);
        set_top(static_cast<int>(
            std::lround(menu_slider_get_value(scroll_slider) * static_cast<float>(scroll_room()))));
    };
    group(levels_group, {&level_rows, &levels_indicator, &scroll_up, &scroll_down, &scroll_slider});
    levels_group.on_click = [](int x, int y) { creategame_group_click(levels_group, x, y); };
    levels_group.on_drag = [](int x, int y) { creategame_group_drag(levels_group, x, y); };
    label(levels_label, 132, 146, TEXT_LEVELS);

    menu_picture_button_init(add_all, "", "lit_button_selected.tga", 132, 326, HOTKEY_A, "Add All",
                             font);
    add_all.parent = &panel;
    add_all.on_click = add_all_levels;
    menu_picture_button_init(remove_all, "", "lit_button_selected.tga", 298, 326, HOTKEY_R,
                             "Remove All", font);
    remove_all.parent = &panel;
    remove_all.on_click = remove_all_levels;

    // Emptied first so that a second build fills the arrays from the beginning rather than running
    // past their ends.
    panel_lists.click_count = panel_lists.render_count = 0;
    for (menu_gadget *g : std::initializer_list<menu_gadget *>{
             &name_group, &game_type.group, &max_players.group, &password_group, &levels_group,
             &add_all, &remove_all})
        menu_screen_add_click(panel_lists, g);
    for (menu_gadget *g :
         std::initializer_list<menu_gadget *>{&name_box, &name_indicator, &name_label})
        menu_screen_add_render(panel_lists, g);
    menu_cycle_group_add_render(panel_lists, game_type);
    menu_screen_add_render(panel_lists, &game_type_label);
    menu_cycle_group_add_render(panel_lists, max_players);
    menu_screen_add_render(panel_lists, &max_players_label);
    for (menu_gadget *g : std::initializer_list<menu_gadget *>{
             &password_check, &password_box, &password_label, &levels_indicator, &scroll_up,
             &scroll_down, &scroll_slider, &levels_label, &add_all, &remove_all})
        menu_screen_add_render(panel_lists, g);
}

void server_panel_enter() {
    read_all_levels();
    // Later visits keep the widgets, the typed text and the chosen levels. The freshly read names
    // reach the visible list when the game type is next stepped.
    if (!lv.built) {
        build_panel();
        fill_shown_levels();
        set_top(0);
        lv.built = true;
    }
    panel_lists.focus = 0;
    lv.input_clicked = false;
    netgame.level_index = -1;
}

void server_panel_draw(int x) {
    // Must come first: it sets the panel's x, from which the gadgets and the level rows take their
    // places.
    creategame_draw_panel(panel, x);
    menu_screen_render(panel_lists);
    draw_level_rows();
}

// The order of the tests decides who gets a key. Escape, Tab and Enter go before the input boxes,
// and the hotkeys come last, so a P typed into the server name is text. With the password row
// focused but its box disabled, the hotkeys still work.
void server_panel_key(int key) {
    int &focus = panel_lists.focus;
    if (key == KEY_ESC) {
        creategame_panel_escape();
    } else if (creategame_panel_tab(key, panel_lists.click_count, focus)) {
        // Leaving the box by Tab lets the mouse move the focus again.
        lv.input_clicked = false;
    } else if (key == KEY_ENTER) {
        if (focus == FOCUS_PASSWORD) {
            toggle_password(-1, -1);
        } else if (focus == FOCUS_LEVELS) {
            toggle_level(lv.cursor);
            keep_cursor_visible();
        }
    } else if ((key == KEY_UP || key == KEY_DOWN) && focus == FOCUS_LEVELS) {
        // An empty list gives a last row of 0, so the clamp's bounds stay in order; toggle_level
        // refuses that row.
        int last = std::max(static_cast<int>(lv.shown.size()) - 1, 0);
        lv.cursor = std::clamp(lv.cursor + (key == KEY_UP ? -1 : 1), 0, last);
        fe_play_sound(key == KEY_UP ? FE_SND_NEXT : FE_SND_PREV);
        keep_cursor_visible();
    } else if ((key == KEY_LEFT || key == KEY_RIGHT) &&
               (focus == FOCUS_GAME_TYPE || focus == FOCUS_MAX_PLAYERS)) {
        // The arrow keys run the buttons' own click handlers, so stepping the game type by key
        // refills the level list just as a click does.
        menu_cycle_group &c = focus == FOCUS_GAME_TYPE ? game_type : max_players;
        (key == KEY_LEFT ? c.prev : c.next).on_click(-1, -1);
    } else if (focus == FOCUS_NAME) {
        menu_inputbox_process_key(name_box, key);
    } else if (focus == FOCUS_PASSWORD && password_box.enabled) {
        // The password is saved after every key the box accepts, whereas the server name is saved
        // when the game starts.
        if (menu_inputbox_process_key(password_box, key))
            reg_write_string(nullptr, REG_PASSWORD, password_box.text);
    } else if (key == HOTKEY_P || key == HOTKEY_A || key == HOTKEY_R) {
        // Outside the input boxes the panel's hotkeys work too.
        int to = key == HOTKEY_P   ? FOCUS_PASSWORD
                 : key == HOTKEY_A ? FOCUS_ADD_ALL
                                   : FOCUS_REMOVE_ALL;
        if (to != focus) fe_play_sound(FE_SND_ROW_FOCUS);
        focus = to;
        fe_play_sound(FE_SND_ROW_ACTIVATE);
        // The password row cannot go through its click handler: creategame_group_click ignores
        // negative positions. The two buttons' handlers do not look at theirs.
        if (key == HOTKEY_P)
            toggle_password(-1, -1);
        else
            panel_lists.click_list[to]->on_click(-1, -1);
    }
}

void server_panel_unhighlight() {
    for (int i = 0; i < panel_lists.click_count; ++i)
        panel_lists.click_list[i]->unhighlight();
}

// ---- the screen's parts

int button_width() {
    return buttons[0].w;
}

// The column starts one button's width left of its stop, so the buttons must be built before this
// is asked.
float column_start() {
    return static_cast<float>(MENU_COLUMN_STOP_X - button_width());
}

void build_screen() {
    menu_bitmap_init(title_bar, "titlebar.tga", MENU_PANEL_START_X, MENU_TITLE_BAR_Y);
    menu_button_init(title_text, &title_bar, 140, 12, menu_text(TEXT_TITLE), menu_font_title);
    title_text.highlight();
    // The position given here does not matter, since place_buttons sets it before input and again
    // before drawing.
    for (int i = 0; i < BUTTONS; ++i)
        menu_picture_button_init(buttons[i], button_defs[i].bitmap, "button_selected.tga", 0, 0,
                                 button_defs[i].hotkey, menu_text(button_defs[i].caption),
                                 menu_font_button);
    sc.built = true;
}

void place_buttons() {
    for (int i = 0; i < BUTTONS; ++i) {
        buttons[i].x = static_cast<int>(sc.col.column_x);
        buttons[i].y = MENU_PANEL_Y + i * buttons[0].h;
    }
}

void slide_panel_out(int requested) {
    menu_column_slide_panel_out(sc.col, requested);
}

void toggle_server_panel() {
    menu_column_toggle_panel(sc.col, CREATEGAME_SERVER_PANEL);
}

void toggle_advanced_panel() {
    menu_column_toggle_panel(sc.col, CREATEGAME_ADVANCED_PANEL);
}

void back() {
    slide_panel_out(CREATEGAME_NO_PANEL);
    menu_back();
}

// Closes the panel, then turns the widgets' values into the netgame's settings and starts the
// session and its first level. Without a chosen level it stops before the session is touched, with
// the screen still up.
void start_server() {
    slide_panel_out(CREATEGAME_NO_PANEL);
    sc.col.panel_focus = false;
    netgame.levels.clear();
    // The selection's order becomes the play order, and the extension cut off by read_all_levels
    // is put back: choosing 2, then 0 from dm1, dm2, dm3 gives dm3.zql, dm1.zql.
    for (int level : lv.selection)
        if (level >= 0 && level < static_cast<int>(lv.shown.size()))
            netgame.levels.push_back(lv.shown[static_cast<size_t>(level)] + ".zql");
    if (netgame.levels.empty()) {
        fe_play_sound(FE_SND_REFUSED);
        popup_message(menu_text(TITLE_NO_LEVEL), menu_text(TEXT_NO_LEVEL), nullptr, false);
        return;
    }
    multi_frame_enable();
    multi_set_server(true);
    multi_start(false, nullptr);
    std::snprintf(netgame.server_name, sizeof netgame.server_name, "%s", name_box.text);
    reg_write_string(nullptr, REG_SERVER_NAME, name_box.text);
    netgame.max_players = max_players_choices[std::clamp(
        max_players.box.current, 0, static_cast<int>(std::size(max_players_choices)) - 1)];
    netgame.game_type = game_type.box.current;
    netgame.delvecut_limit = DELVECUT_LIMIT;
    // An unticked checkbox means no password, even if the box still holds text.
    std::snprintf(netgame.password, sizeof netgame.password, "%s",
                  password_check.ticked ? password_box.text : "");
    advanced_options_apply();
    if (net_player *n = multi_local_net()) n->flags |= NETPLAYER_HOST;
    // The netgame HUD's texts are emptied here once it exists.
    multi_next_map();
    multi_host_start_level();
    // By now the level start has been asked for, so a failure here does not stop the game and just
    // brings up a message.
    if (!multi_start_internet_game())
        popup_message(menu_text(TITLE_LAN_ONLY), LAN_ONLY_TEXT, nullptr, false);
}

// The callback for the column functions; i is a button's number, and the sound plays before the
// action because some actions leave the screen.
void activate(int i) {
    fe_play_sound(FE_SND_ACTIVATE);
    button_defs[i].action();
}

int key_handler(int key) {
    if (key == 0) return 0;
    // While a panel has the focus the column gets no keys. If the wanted panel has not yet
    // replaced the old one, the keys go to the panel still shown, or nowhere when there is none.
    if (sc.col.panel_focus) {
        if (sc.col.current_panel == CREATEGAME_SERVER_PANEL)
            server_panel_key(key);
        else if (sc.col.current_panel == CREATEGAME_ADVANCED_PANEL)
            advanced_options_key(key);
        return 0;
    }
    menu_column_key(sc.col, button_list, BUTTONS, BUTTON_BACK, key, activate);
    return 0;
}

void process_mouse() {
    menu_column_mouse(sc.col, button_list, BUTTONS, activate);
    // current_panel changes when a panel has slid fully out, so the outgoing panel still answers
    // the mouse until then.
    if (sc.col.current_panel == CREATEGAME_SERVER_PANEL)
        creategame_panel_mouse(panel_lists.click_list, panel_lists.click_count, panel_lists.focus,
                               &lv.input_clicked);
    else if (sc.col.current_panel == CREATEGAME_ADVANCED_PANEL)
        advanced_options_mouse();
}

} // namespace

// ---- the panels' shared rules

void menu_cycle_group_init(menu_cycle_group &c, menu_gadget *panel_gadget, int x, int y,
                           const char *const *captions, int count, int font) {
    // Resets the box, so a caller that wants another starting choice sets current afterwards.
    c.box = menu_cycle_box{};
    menu_cycle_box_init(c.box, panel_gadget, x, y, CREATEGAME_CYCLE_W, CREATEGAME_CYCLE_H);
    for (int i = 0; i < count; ++i)
        menu_cycle_box_add_caption(c.box, captions[i], font);
    menu_picture_button_init(c.prev, "cyclebutton_l.tga", "", -18, -6, -1, "", font);
    c.prev.parent = &c.box;
    menu_picture_button_init(c.next, "cyclebutton_r.tga", "", c.box.w, -6, -1, "", font);
    c.next.parent = &c.box;
    menu_picture_button_init(c.indicator, "", "indicator_selected.tga", -23, 0, -1, "", font);
    // The indicator hangs from the left button, not from the box, so the offsets add up: 18 + 23
    // puts it 41 units left of the box.
    c.indicator.parent = &c.prev;
    c.group = menu_group{};
    c.group.parent = panel_gadget;
    for (menu_gadget *g :
         std::initializer_list<menu_gadget *>{&c.box, &c.prev, &c.next, &c.indicator})
        menu_group_add(c.group, g);
}

void menu_cycle_group_add_render(menu_screen &s, menu_cycle_group &c) {
    for (menu_gadget *g :
         std::initializer_list<menu_gadget *>{&c.box, &c.prev, &c.next, &c.indicator})
        menu_screen_add_render(s, g);
}

void menu_cycle_group_step(menu_cycle_group &c, int dir) {
    if (dir < 0) {
        menu_cycle_box_prev(c.box);
        fe_play_sound(FE_SND_PREV);
    } else {
        menu_cycle_box_next(c.box);
        fe_play_sound(FE_SND_NEXT);
    }
}

// Passes a click on a group to the child under the mouse. Negative positions come from the
// keyboard and hit no child.
void creategame_group_click(menu_group &g, int x, int y) {
    if (x < 0 || y < 0) return;
    int hit = menu_hit_test(x, y, g.children, g.child_count);
    if (hit >= 0 && g.children[hit]->on_click) g.children[hit]->on_click(x, y);
}

void creategame_group_drag(menu_group &g, int x, int y) {
    int hit = menu_hit_test(x, y, g.children, g.child_count);
    if (hit >= 0 && g.children[hit]->on_drag) g.children[hit]->on_drag(x, y);
}

void creategame_draw_panel(menu_bitmap &p, int x) {
    // The children's places derive from this x, so the caller draws them after this call.
    p.x = x;
    p.y = MENU_PANEL_Y;
    gr_set_color(0, 0, 0, 128);
    // A half-transparent black backing that leaves 10 units free above and below the bitmap's
    // edges.
    gr_rect(menu_scale_to_x(x + 105), menu_scale_to_y(MENU_PANEL_Y + 10), menu_scale_to_x(p.w),
            menu_scale_to_y(p.h - 20), menu_mode_fill);
    p.render();
}

// The highlights are cleared even when no input is taken, so a leaving screen shows none. place
// comes before the mouse so that hit tests see current positions, and the focused button is lit
// last because keys or mouse may just have moved the focus.
void menu_column_input(menu_column_state &s, bool take_input, menu_picture_button *buttons, int n,
                       void (*place)(), int (*keys)(int), void (*mouse)()) {
    for (int i = 0; i < n; ++i)
        buttons[i].unhighlight();
    if (!take_input) return;
    place();
    game_poll_keys(keys);
    mouse();
    if (!s.panel_focus) buttons[s.focus].highlight();
}

void menu_column_draw_title(float &title_x, bool active, menu_bitmap &bar, menu_button &text) {
    gr_reset_clip();
    menu_render_background();
    title_x =
        menu_slide(title_x, active ? MENU_TITLE_STOP_X : MENU_PANEL_START_X, MENU_PANEL_SPEED);
    bar.x = static_cast<int>(title_x);
    bar.render();
    text.render();
}

void menu_column_draw_buttons(menu_column_state &s, bool active, float start_x,
                              menu_picture_button *buttons, int n, void (*place)()) {
    // The speed grows with the button width. A column that starts one width away therefore needs
    // the same time to slide in whatever its width.
    float speed = MENU_COLUMN_SPEED * static_cast<float>(buttons[0].w);
    s.column_x = menu_slide(s.column_x, active ? MENU_COLUMN_STOP_X : start_x, speed);
    // Placed again, since the column has just moved after the placing done for the input.
    place();
    for (int i = 0; i < n; ++i)
        if (buttons[i].enabled) buttons[i].render();
    menu_render_side_bars();
    menu_render_build_label();
}

void creategame_panel_mouse(menu_gadget *const *list, int count, int &focus, bool *input_clicked) {
    menu_panel_mouse(list, count, focus, input_clicked, sc.col.panel_focus);
}

// Handles a panel's mouse for one frame. Hovering moves the focus only when the mouse has moved,
// so a resting pointer does not undo a move made by key. input_clicked may be null for a panel
// without input boxes.
void menu_panel_mouse(menu_gadget *const *list, int count, int &focus, bool *input_clicked,
                      bool &panel_focus) {
    for (int i = 0; i < count; ++i)
        list[i]->unhighlight();
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    int hit = menu_hit_test(mx, my, list, count);
    int dx = 0, dy = 0, dz = 0;
    mouse_get_delta(&dx, &dy, &dz);
    if (mouse_button_went_down(0)) {
        if (hit >= 0) {
            if (hit != focus) fe_play_sound(FE_SND_ROW_FOCUS);
            focus = hit;
            fe_play_sound(FE_SND_ROW_ACTIVATE);
            if (list[hit]->on_click) list[hit]->on_click(mx, my);
            panel_focus = true;
        } else if (input_clicked) {
            *input_clicked = false;
        }
    } else if ((dx || dy) && hit >= 0 && !(input_clicked && *input_clicked)) {
        // A drag goes to the gadget under the pointer now, not to the one where the button was
        // pressed.
        if (mouse_button_down(0) && list[hit]->on_drag) list[hit]->on_drag(mx, my);
        if (hit != focus) fe_play_sound(FE_SND_ROW_FOCUS);
        focus = hit;
    }
    if (panel_focus && focus >= 0 && focus < count) list[focus]->highlight();
}

void menu_column_place(const menu_column_state &s, menu_picture_button *buttons, int n) {
    int k = 0;
    for (int i = 0; i < n; ++i) {
        buttons[i].x = static_cast<int>(s.column_x);
        // Disabled buttons are parked far below the screen and take no step, so the enabled ones
        // close up: with the middle one of three disabled, the others stand at steps 0 and 1.
        buttons[i].y = buttons[i].enabled ? MENU_PANEL_Y + MENU_BUTTON_STEP * k++ : 10000;
    }
}

// Sends the panel outward even when another is wanted: menu_column_move_panel swaps them at the
// starting place and brings the new one in.
void menu_column_slide_panel_out(menu_column_state &s, int requested) {
    s.requested_panel = requested;
    s.panel_speed = MENU_PANEL_SPEED;
}

// The shown panel is closed and gives the focus back to the column. Any other is requested and
// gets the focus at once, before it has appeared.
void menu_column_toggle_panel(menu_column_state &s, int which) {
    if (s.current_panel == which) {
        s.panel_focus = false;
        menu_column_slide_panel_out(s, -1);
        return;
    }
    menu_column_slide_panel_out(s, which);
    s.panel_focus = true;
}

// Moves the panel by its speed times the frame time. Reaching the stop ends the movement; reaching
// the start makes the requested panel current and, if there is one, turns the speed inward. From
// rest a request is taken up in the same call, since the panel is already at its start.
void menu_column_move_panel(menu_column_state &s) {
    s.panel_x += s.panel_speed * frametime;
    if (s.panel_x < MENU_TITLE_STOP_X) {
        s.panel_x = MENU_TITLE_STOP_X;
        s.panel_speed = 0.0f;
    } else if (s.panel_x >= MENU_PANEL_START_X) {
        s.panel_x = MENU_PANEL_START_X;
        s.panel_speed = 0.0f;
        s.current_panel = s.requested_panel;
        s.requested_panel = -1;
        if (s.current_panel != -1) s.panel_speed = -MENU_PANEL_SPEED;
    }
}

namespace {
void move_column_focus(menu_column_state &s, int to) {
    if (to != s.focus) fe_play_sound(FE_SND_FOCUS);
    s.focus = to;
}
} // namespace

void menu_column_mouse(menu_column_state &s, menu_gadget *const *buttons, int n, void (*run)(int)) {
    int mx = 0, my = 0;
    mouse_get_pos(&mx, &my, nullptr);
    int hit = menu_hit_test(mx, my, buttons, n);
    int dx = 0, dy = 0, dz = 0;
    mouse_get_delta(&dx, &dy, &dz);
    // While the column slides, buttons pass under a resting mouse, so hovering counts then even
    // without mouse movement.
    bool sliding = s.column_x != static_cast<float>(MENU_COLUMN_STOP_X);
    // A click works while a panel has the focus, which is how the mouse switches panels; mere
    // hovering does not.
    if (hit >= 0 && mouse_button_went_down(0)) {
        move_column_focus(s, hit);
        run(hit);
    } else if (hit >= 0 && !s.panel_focus && (dx || dy || sliding)) {
        move_column_focus(s, hit);
    }
}

void menu_column_key(menu_column_state &s, menu_gadget *const *buttons, int n, int back, int key,
                     void (*run)(int)) {
    auto step = [&](int dir) {
        int f = s.focus;
        for (int k = 0; k < n; ++k) {
            // Adding n keeps the remainder from going negative: from 0 a step back among 4 gives
            // 3. Disabled buttons are skipped, and with none enabled the focus stays.
            f = (f + dir + n) % n;
            if (buttons[f]->enabled) {
                move_column_focus(s, f);
                return;
            }
        }
    };
    // Escape runs the back button whether or not it is enabled, unlike Enter and the hotkeys.
    if (key == KEY_ESC) {
        move_column_focus(s, back);
        run(back);
    } else if (key == KEY_TAB || key == KEY_DOWN) {
        step(1);
    } else if (key == KEY_UP || key == (KEY_SHIFTED | KEY_TAB)) {
        step(-1);
    } else if (key == KEY_ENTER) {
        if (buttons[s.focus]->enabled) run(s.focus);
    } else {
        for (int i = 0; i < n; ++i) {
            if (!buttons[i]->enabled || buttons[i]->hotkey != key) continue;
            move_column_focus(s, i);
            run(i);
            break;
        }
    }
}

// True when the key was used up. Adding count - 1 steps back without a negative value: from 0 of 7
// to 6. An empty list is refused before the division.
bool creategame_panel_tab(int key, int count, int &focus) {
    if ((key != KEY_TAB && key != (KEY_SHIFTED | KEY_TAB)) || count <= 0) return false;
    focus = (focus + (key == KEY_TAB ? 1 : count - 1)) % count;
    fe_play_sound(FE_SND_ROW_FOCUS);
    return true;
}

void creategame_panel_escape() {
    sc.col.panel_focus = false;
    slide_panel_out(CREATEGAME_NO_PANEL);
}

// ---- the state

void creategame_enter(int) {
    // Comes before the column's start is worked out, which needs the width of a built button.
    if (!sc.built) build_screen();
    server_panel_enter();
    advanced_options_prepare();
    // The column, the title and the panel go back to their starts, so the screen slides in afresh
    // even if it was left halfway.
    sc.col.column_x = column_start();
    sc.title_x = MENU_PANEL_START_X;
    sc.col.panel_x = MENU_PANEL_START_X;
    sc.col.panel_speed = 0.0f;
    fe_play_sound(FE_SND_SLIDE_IN);
    sc.col.panel_focus = false;
    sc.col.focus = 0;
    sc.col.current_panel = sc.col.requested_panel = CREATEGAME_NO_PANEL;
    sc.active = true;
    place_buttons();
    mouse_set_cursor_hidden(false);
}

void creategame_leave(int, bool immediate) {
    // An immediate leave jumps to the starting places, so creategame_leave_done holds at once.
    // Otherwise the frames go on running and slide everything out while active is false.
    if (immediate) {
        sc.col.column_x = column_start();
        sc.title_x = MENU_PANEL_START_X;
        sc.col.panel_x = MENU_PANEL_START_X;
        sc.col.panel_speed = 0.0f;
    } else {
        // Guards against playing the sound again when the screen is already leaving.
        if (sc.active) fe_play_sound(FE_SND_SLIDE_OUT);
        sc.col.panel_speed = MENU_PANEL_SPEED;
    }
    sc.active = false;
}

// Watches the column alone; the title and the panel may still be on their way.
bool creategame_leave_done() {
    return sc.col.column_x <= column_start();
}

void creategame_do_frame(int arg) {
    // A nonzero argument keeps the screen moving and drawn but deaf to keys and mouse.
    menu_column_input(sc.col, arg == 0 && sc.active, buttons, BUTTONS, place_buttons, key_handler,
                      process_mouse);
    // The mouse code clears highlights just for the panel on screen, so one that is not shown is
    // cleared here and does not come back with an old highlight.
    if (sc.col.current_panel != CREATEGAME_SERVER_PANEL) server_panel_unhighlight();
    if (sc.col.current_panel != CREATEGAME_ADVANCED_PANEL) advanced_options_unhighlight();
    menu_column_draw_title(sc.title_x, sc.active, title_bar, title_text);

    menu_column_move_panel(sc.col);
    int x = static_cast<int>(sc.col.panel_x);
    if (sc.col.current_panel == CREATEGAME_SERVER_PANEL)
        server_panel_draw(x);
    else if (sc.col.current_panel == CREATEGAME_ADVANCED_PANEL)
        advanced_options_draw(x);
    // Once the focus is back on the column, an earlier click into an input box no longer counts.
    if (!sc.col.panel_focus) lv.input_clicked = false;
    menu_column_draw_buttons(sc.col, sc.active, column_start(), buttons, BUTTONS, place_buttons);
}

// ---- the names

creategame_view creategame_get_view() {
    creategame_view v;
    v.active = sc.active;
    v.current_panel = sc.col.current_panel;
    v.requested_panel = sc.col.requested_panel;
    v.panel_focus = sc.col.panel_focus;
    v.panel_x = sc.col.panel_x;
    v.panel_focus_index = panel_lists.focus;
    v.shown_levels = lv.shown;
    v.selection = lv.selection;
    v.cursor = lv.cursor;
    v.server_name = name_box.text;
    v.password = password_box.text;
    v.password_enabled = password_box.enabled;
    return v;
}

// With built false again, the next creategame_enter makes the widgets anew and reads the name and
// password back from the registry.
void creategame_forget() {
    sc = screen_state{};
    lv = level_lists{};
    advanced_options_forget();
}
