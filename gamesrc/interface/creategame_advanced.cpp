/*
 * Builds and runs an options panel whose gadgets themselves hold the chosen limits and rules until
 * apply writes them to netgame. Prepare must come first, since drawing, keys and mouse work on the
 * lists it fills. Keyboard and mouse share one focus index into the click list, and activation
 * goes through the gadgets' on_click. Building happens once, so choices survive leaving and
 * reopening the panel.
 */
#include "gamesrc/interface/creategame_advanced.h"

#include "gamesrc/interface/creategame_panel.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/level/level.h"
#include "gamesrc/gamewide/netgame_state.h"
#include "ysdk/input/key.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr int HOTKEY_T = 0x14;
constexpr int LIMITS = 3, RULES = 5;

struct limit_def {
    int y;
    int label;
    const int *choices;
    int count;
    // An index into choices, not a value: the defaults come out as 30 minutes, 30 kills and 5
    // captures.
    int start;
};
constexpr int minutes[] = {5, 10, 15, 20, 30, 45, 60};
constexpr int kills[] = {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 75, 100};
constexpr int captures[] = {1, 3, 5, 10, 15, 20, 25};
// Indexes both limit_defs and limits, so the order must match the table below.
enum { TIME, KILLS, CAPTURES };
const limit_def limit_defs[LIMITS] = {
    {20, 776, minutes, std::size(minutes), 4},
    {54, 777, kills, std::size(kills), 6},
    {218, 778, captures, std::size(captures), 2},
};

struct rule_def {
    int y;
    int label;
    // An unticked box clears both sets of flags.
    uint32_t set, clear; // the flags a ticked box sets and clears
};
enum { TEAM_DAMAGE, FALL_DAMAGE };
const rule_def rule_defs[RULES] = {
    {78, 722, NETGAME_TEAM_DAMAGE, 0},    {103, 721, NETGAME_FALL_DAMAGE, NETGAME_FALL_DAMAGE_OLD},
    {130, 773, NETGAME_WEAPONS_STAY, 0},  {156, 774, NETGAME_FORCE_RESPAWN, 0},
    {182, 775, NETGAME_BALANCE_TEAMS, 0},
};

// These must outlive the build, as the lists below hold pointers to them.
menu_bitmap panel;
menu_cycle_group limits[LIMITS];
menu_button limit_labels[LIMITS];
menu_checkbox rules[RULES];
menu_button rule_labels[RULES];

menu_gadget *clicks[10];
menu_gadget *renders[30];
menu_screen lists = {renders, 30, 0, clicks, 10, 0, 0, FE_SND_ROW_FOCUS, FE_SND_ROW_ACTIVATE,
                     nullptr};
bool built = false;

// on_click receives only a position, so the template gives each rule its own function. The
// position is ignored, which lets Enter toggle a box too.
template <int I> void toggle_rule(int, int) {
    menu_checkbox &c = rules[I];
    c.ticked = !c.ticked;
    fe_play_sound(c.ticked ? FE_SND_TICK : FE_SND_UNTICK);
}

template <int I> void build_limit() {
    const limit_def &d = limit_defs[I];
    // Room for 16 choices of up to 7 characters; the longest table, kills, has 13.
    char captions[16][8];
    const char *texts[16];
    for (int k = 0; k < d.count; ++k) {
        std::snprintf(captions[k], sizeof captions[k], "%d", d.choices[k]);
        texts[k] = captions[k];
    }
    menu_cycle_group &c = limits[I];
    menu_cycle_group_init(c, &panel, 150, d.y, texts, d.count, menu_font_label);
    // Set after the init, which places the group afresh.
    c.box.current = d.start;
    // The lambdas capture nothing and find their group through the compile-time index.
    c.group.on_click = [](int x, int y) { creategame_group_click(limits[I].group, x, y); };
    c.prev.on_click = [](int, int) { menu_cycle_group_step(limits[I], -1); };
    c.next.on_click = [](int, int) { menu_cycle_group_step(limits[I], 1); };
    menu_button_init(limit_labels[I], &panel, 285, d.y, menu_text(d.label), menu_font_label);
    limit_labels[I].highlight();
}

template <int I> void build_rule() {
    const rule_def &d = rule_defs[I];
    menu_checkbox &c = rules[I];
    menu_checkbox_init(c, "", "checkbox_selected.tga", "checkbox_checked.tga", 113, d.y, HOTKEY_T,
                       "", menu_font_label);
    c.parent = &panel;
    c.on_click = toggle_rule<I>;
    menu_button_init(rule_labels[I], &panel, 213, d.y + 7, menu_text(d.label), menu_font_label);
    rule_labels[I].highlight();
}

void build() {
    menu_bitmap_init(panel, "advanced_server_panel.tga", MENU_PANEL_START_X, MENU_PANEL_Y);
    build_limit<TIME>();
    build_limit<KILLS>();
    build_limit<CAPTURES>();
    build_rule<0>();
    build_rule<1>();
    build_rule<2>();
    build_rule<3>();
    build_rule<4>();
    // Emptied first, so a rebuild after forget does not add every gadget twice.
    lists.click_count = lists.render_count = 0;
    // The order added is the Tab order and follows the panel downwards: time, kills, the five
    // rules, captures.
    menu_screen_add_click(lists, &limits[TIME].group);
    menu_screen_add_click(lists, &limits[KILLS].group);
    for (menu_checkbox &c : rules)
        menu_screen_add_click(lists, &c);
    menu_screen_add_click(lists, &limits[CAPTURES].group);
    for (int i = 0; i < LIMITS; ++i) {
        menu_cycle_group_add_render(lists, limits[i]);
        menu_screen_add_render(lists, &limit_labels[i]);
    }
    for (int i = 0; i < RULES; ++i) {
        menu_screen_add_render(lists, &rules[i]);
        menu_screen_add_render(lists, &rule_labels[i]);
    }
    lists.focus = 0;
    built = true;
}

// The limit group that has the focus, or null.
menu_cycle_group *focused_limit() {
    // Needs a built list with focus in range. Gives null while a rule has the focus, and then the
    // arrow keys do nothing.
    menu_gadget *g = lists.click_list[lists.focus];
    for (menu_cycle_group &c : limits)
        if (g == &c.group) return &c;
    return nullptr;
}

} // namespace

void advanced_options_prepare() {
    if (!built) build();
}

void advanced_options_draw(int panel_x) {
    creategame_draw_panel(panel, panel_x);
    menu_screen_render(lists);
}

void advanced_options_key(int key) {
    if (key == KEY_ESC) {
        creategame_panel_escape();
    } else if (creategame_panel_tab(key, lists.click_count, lists.focus)) {
    } else if (key == KEY_ENTER) {
        menu_gadget *g = lists.click_list[lists.focus];
        // (-1, -1) marks a keyboard click. A rule toggles on it, while a limit group passes it to
        // no child, so Enter leaves a limit's value alone.
        if (g->enabled && g->on_click) g->on_click(-1, -1);
        fe_play_sound(FE_SND_ROW_ACTIVATE);
    } else if (key == KEY_LEFT || key == KEY_RIGHT) {
        if (menu_cycle_group *c = focused_limit()) {
            // Goes through the arrow's own on_click, so key and mouse step the box the same way.
            menu_picture_button &arrow = key == KEY_LEFT ? c->prev : c->next;
            arrow.on_click(-1, -1);
        }
    }
    // Every other key, the rules' hotkey among them, does nothing here.
}

void advanced_options_mouse() {
    creategame_panel_mouse(lists.click_list, lists.click_count, lists.focus, nullptr);
}

void advanced_options_unhighlight() {
    for (int i = 0; i < lists.click_count; ++i)
        lists.click_list[i]->unhighlight();
}

void advanced_options_apply() {
    // The captions were made from this same table in the same order, so the box's index picks the
    // value shown.
    auto chosen = [](int i) { return limit_defs[i].choices[limits[i].box.current]; };
    // Minutes to seconds: 30 becomes 1800, and at level time 12 the round then ends at 1812.
    netgame.max_time = static_cast<float>(chosen(TIME) * 60);
    netgame.time_limit_end = level.level_time + netgame.max_time;
    netgame.max_kills = chosen(KILLS);
    netgame.max_captures = chosen(CAPTURES);
    for (int i = 0; i < RULES; ++i) {
        const rule_def &d = rule_defs[i];
        // Only the rule's own bits change. Ticking fall damage sets its flag and drops the old
        // variant; unticking drops both.
        if (rules[i].ticked)
            netgame.flags = (netgame.flags | d.set) & ~d.clear;
        else
            netgame.flags &= ~(d.set | d.clear);
    }
}

void advanced_options_forget() {
    built = false;
    // The limits return to their defaults in the next build, but ticks are cleared here by hand.
    for (menu_checkbox &c : rules)
        c.ticked = 0;
}
