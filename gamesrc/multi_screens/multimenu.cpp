#include "gamesrc/multi_screens/multimenu.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/interface/creategame_panel.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/multi_net/multi.h"
#include "gamesrc/multi_game/multi_entity.h"
#include "gamesrc/multi_game/multi_join.h"
#include "gamesrc/player/player.h"
#include "gamesrc/player/player_settings.h"
#include "ysdk/bmpman/bmpman.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int TEXT_TITLE = 845, TEXT_NAME = 835, TEXT_CHARACTER = 836;
constexpr int NO_PANEL = -1, PLAYER_PANEL = 0;

void toggle_player_panel();
void open_server_list();
void open_create_game();
void back();

struct button_def {
    const char *bitmap;
    int hotkey;
    int caption;
    void (*action)();
};
const button_def defs[MULTIMENU_BUTTONS] = {
    {"button_more.tga", 0x19, 846, toggle_player_panel},
    {"button.tga", 0x24, 728, open_server_list},
    {"button.tga", 0x2E, 729, open_create_game},
    {"button.tga", 0x30, 772, back},
};

menu_bitmap title_bar;
menu_button title_text;
menu_picture_button buttons[MULTIMENU_BUTTONS];
menu_gadget *const button_list[MULTIMENU_BUTTONS] = {&buttons[0], &buttons[1], &buttons[2],
                                                     &buttons[3]};

menu_bitmap panel;
menu_group name_group, character_group;
menu_inputbox name_box;
menu_picture_button name_indicator, prev_character, next_character, character_indicator;
menu_button name_label, character_label;
menu_gadget character_picture;
menu_gadget *panel_clicks[5];
menu_gadget *panel_renders[25];
menu_screen panel_lists = {panel_renders,       25,     0, panel_clicks, 5, 0, 0, FE_SND_ROW_FOCUS,
                           FE_SND_ROW_ACTIVATE, nullptr};

struct screen_state {
    bool built = false;
    bool panel_built = false;
    bool active = false;
    float title_x = MENU_PANEL_START_X;
    menu_column_state col;
    bool input_clicked = false;
    bool name_changed = false;
    int character = 0;
};
screen_state sc;

float column_start() {
    return static_cast<float>(MENU_COLUMN_STOP_X - buttons[0].w);
}

void place_buttons() {
    menu_column_place(sc.col, buttons, MULTIMENU_BUTTONS);
}

void toggle_player_panel() {
    menu_column_toggle_panel(sc.col, PLAYER_PANEL);
}

void leave_panel() {
    menu_column_slide_panel_out(sc.col, NO_PANEL);
    sc.col.panel_focus = false;
}

void open_server_list() {
    leave_panel();
    gameseq_push_state(GS_MULTI_SERVER_LIST, false, 0);
}

void open_create_game() {
    leave_panel();
    gameseq_push_state(GS_MULTI_CREATE_GAME, false, 0);
}

void back() {
    leave_panel();
    menu_back();
}

// ---- characters: the rows of the multiplayer characters table

STAND_IN(multimenu_character_count, int());

int character_count() {
    if (auto fn = STAND_IN_OF(multimenu_character_count)) return fn();
    return entity_mp_character_count();
}

int character_portrait(int index) {
    const multi_character *c = entity_mp_character_get(index);
    return c ? static_cast<int>(c->picture) : -1;
}

void set_character(int index) {
    sc.character = index;
    if (local_player) local_player->multi_character = index;
    player_settings_changed();
}

void step_character(int dir) {
    int n = character_count();
    if (n <= 0) return;
    int i = sc.character + dir;
    if (i < 0) i = n - 1;
    if (i >= n) i = 0;
    set_character(i);
}

void build_panel() {
    menu_bitmap_init(panel, "player_config_panel.tga", MENU_PANEL_START_X, MENU_PANEL_Y);
    int font = menu_font_label;
    menu_inputbox_init(name_box, &panel, 136, 23, "", font, 136);
    menu_picture_button_init(name_indicator, "", "indicator_selected.tga", 110, 17, -1, "", font);
    name_indicator.parent = &panel;
    name_group = menu_group{};
    name_group.parent = &panel;
    menu_group_add(name_group, &name_box);
    menu_group_add(name_group, &name_indicator);
    name_group.on_click = [](int, int) { sc.input_clicked = true; };
    menu_button_init(name_label, &panel, 285, 23, menu_text(TEXT_NAME), font);
    name_label.highlight();

    menu_picture_button_init(prev_character, "cyclebutton_l.tga", "", 132, 68, -1, "", font);
    prev_character.parent = &panel;
    prev_character.on_click = [](int, int) { step_character(-1); };
    menu_picture_button_init(next_character, "cyclebutton_r.tga", "", 390, 68, -1, "", font);
    next_character.parent = &panel;
    next_character.on_click = [](int, int) { step_character(1); };
    menu_picture_button_init(character_indicator, "", "indicator_selected.tga", 110, 68, -1, "",
                             font);
    character_indicator.parent = &panel;
    menu_button_init(character_label, &panel, 200, 72, menu_text(TEXT_CHARACTER), font);
    character_label.highlight();
    character_picture = menu_gadget{};
    character_picture.parent = &panel;
    character_picture.x = 134;
    character_picture.y = 93;
    character_picture.w = 273;
    character_picture.h = 239;
    character_picture.on_click = [](int, int) { step_character(1); };
    character_group = menu_group{};
    character_group.parent = &panel;
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&prev_character), static_cast<menu_gadget *>(&next_character),
          static_cast<menu_gadget *>(&character_indicator), &character_picture})
        menu_group_add(character_group, g);
    character_group.on_click = [](int x, int y) {
        sc.input_clicked = false;
        creategame_group_click(character_group, x, y);
    };

    panel_lists.click_count = panel_lists.render_count = 0;
    menu_screen_add_click(panel_lists, &name_group);
    menu_screen_add_click(panel_lists, &character_group);
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&name_box), static_cast<menu_gadget *>(&name_indicator),
          static_cast<menu_gadget *>(&name_label), static_cast<menu_gadget *>(&prev_character),
          static_cast<menu_gadget *>(&next_character),
          static_cast<menu_gadget *>(&character_indicator),
          static_cast<menu_gadget *>(&character_label)})
        menu_screen_add_render(panel_lists, g);
    sc.panel_built = true;
}

void prepare_panel() {
    if (!sc.panel_built) build_panel();
    char name[64];
    std::snprintf(name, sizeof name, "%s", local_player ? local_player->name : "");
    name_box.set_text(name);
    sc.name_changed = false;
    sc.character = local_player ? local_player->multi_character : 0;
    panel_lists.focus = 0;
    sc.input_clicked = false;
}

void draw_panel(int x) {
    panel.x = x;
    panel.y = MENU_PANEL_Y;
    gr_set_color(0, 0, 0, 128);
    gr_rect(menu_scale_to_x(x + 105), menu_scale_to_y(MENU_PANEL_Y + 10), menu_scale_to_x(panel.w),
            menu_scale_to_y(panel.h - 20), menu_mode_fill);
    panel.render();
    int n = character_count();
    int portrait =
        n > 0 && sc.character >= 0 && sc.character < n ? character_portrait(sc.character) : -1;
    if (portrait >= 0) {
        int bw = 0, bh = 0;
        bm_get_size(portrait, &bw, &bh);
        gr_set_color(255, 255, 255, 255);
        gr_bitmap_ex(portrait, menu_scale_to_x(menu_gadget_get_x(&character_picture)),
                     menu_scale_to_y(menu_gadget_get_y(&character_picture)),
                     menu_scale_to_x(character_picture.w), menu_scale_to_y(character_picture.h), 0,
                     0, bw, bh, false, false, menu_mode_bitmap);
    }
    menu_screen_render(panel_lists);
    if (!sc.col.panel_focus) sc.input_clicked = false;
}

// The focused group is the lit one: its box takes the typing, its arrows
// Left and Right, from the first frame the panel has the focus.
enum { FOCUS_NAME, FOCUS_CHARACTER };

void panel_key(int key) {
    int &focus = panel_lists.focus;
    if (key == KEY_ESC) {
        leave_panel();
    } else if (creategame_panel_tab(key, panel_lists.click_count, focus)) {
        sc.input_clicked = false;
    } else if (key == KEY_LEFT && focus == FOCUS_CHARACTER) {
        step_character(-1);
    } else if (key == KEY_RIGHT && focus == FOCUS_CHARACTER) {
        step_character(1);
    } else if (focus == FOCUS_NAME && menu_inputbox_process_key(name_box, key)) {
        if (local_player) player_set_name(local_player, name_box.text);
        sc.name_changed = true;
        player_settings_changed();
    }
}

void run(int i) {
    if (i < 0 || i >= MULTIMENU_BUTTONS || !buttons[i].enabled) return;
    fe_play_sound(FE_SND_ACTIVATE);
    defs[i].action();
}

int key_handler(int key) {
    if (key == 0) return 0;
    if (sc.col.panel_focus)
        panel_key(key);
    else
        menu_column_key(sc.col, button_list, MULTIMENU_BUTTONS, MULTIMENU_BACK, key, run);
    return 0;
}

void process_mouse() {
    menu_column_mouse(sc.col, button_list, MULTIMENU_BUTTONS, run);
    if (sc.col.panel_focus && sc.col.current_panel == PLAYER_PANEL)
        menu_panel_mouse(panel_lists.click_list, panel_lists.click_count, panel_lists.focus,
                         &sc.input_clicked, sc.col.panel_focus);
}

} // namespace

void multimenu_enter(int) {
    if (!sc.built) {
        for (int i = 0; i < MULTIMENU_BUTTONS; ++i)
            menu_picture_button_init(buttons[i], defs[i].bitmap, "button_selected.tga", 0, 0,
                                     defs[i].hotkey, menu_text(defs[i].caption), menu_font_button);
        menu_bitmap_init(title_bar, "titlebar.tga", MENU_PANEL_START_X, MENU_TITLE_BAR_Y);
        menu_button_init(title_text, &title_bar, 140, 12, menu_text(TEXT_TITLE), menu_font_title);
        title_text.highlight();
        sc.built = true;
    }
    // Over a running game only the player's own settings can be changed.
    for (int i : {MULTIMENU_JOIN, MULTIMENU_CREATE}) {
        if (menu_over_game)
            buttons[i].disable();
        else
            buttons[i].enable();
    }
    sc.col.column_x = column_start();
    sc.title_x = MENU_PANEL_START_X;
    sc.col.panel_x = MENU_PANEL_START_X;
    sc.col.panel_speed = 0.0f;
    sc.col.current_panel = sc.col.requested_panel = NO_PANEL;
    sc.col.focus = 0;
    sc.col.panel_focus = false;
    fe_play_sound(FE_SND_SLIDE_IN);
    prepare_panel();
    sc.active = true;
    place_buttons();
    mouse_set_cursor_hidden(false);
}

void multimenu_leave(int, bool immediate) {
    if (immediate) {
        sc.col.column_x = column_start();
    } else {
        if (sc.active) fe_play_sound(FE_SND_SLIDE_OUT);
    }
    sc.active = false;
    if (sc.name_changed && game_in_netgame()) multi_send_name_change();
    sc.name_changed = false;
}

bool multimenu_leave_done() {
    return sc.col.column_x <= column_start();
}

void multimenu_do_frame(int arg) {
    menu_column_input(sc.col, arg == 0 && sc.active, buttons, MULTIMENU_BUTTONS, place_buttons,
                      key_handler, process_mouse);
    menu_column_draw_title(sc.title_x, sc.active, title_bar, title_text);
    menu_column_move_panel(sc.col);
    if (sc.col.current_panel == PLAYER_PANEL) draw_panel(static_cast<int>(sc.col.panel_x));
    menu_column_draw_buttons(sc.col, sc.active, column_start(), buttons, MULTIMENU_BUTTONS,
                             place_buttons);
}

multimenu_view multimenu_get_view() {
    multimenu_view v{};
    v.active = sc.active;
    for (int i = 0; i < MULTIMENU_BUTTONS; ++i) {
        v.enabled[i] = buttons[i].enabled;
        v.button_y[i] = buttons[i].y;
    }
    v.focus = sc.col.focus;
    v.current_panel = sc.col.current_panel;
    v.panel_focus = sc.col.panel_focus;
    v.name_text = name_box.text;
    v.character = sc.character;
    v.name_changed = sc.name_changed;
    return v;
}

void multimenu_forget() {
    sc = screen_state{};
}
