/*
 * Shows the server list as a panel that slides in from the right, with filter boxes, sortable
 * columns, a scrollable list and a row of actions. The list data, tracker queries and pings live
 * behind the serverlist calls; this code holds the gadgets, the scroll position and the slide.
 * serverlist_enter builds the gadgets on the first visit, loads the list files and starts the
 * slide. serverlist_do_frame then polls input, steps the tracker and the pings, rebuilds the view
 * when a new order is due, and draws. serverlist_leave writes the files and frees the list while
 * later frames slide the panel out, until serverlist_leave_done reports the end.
 */
#include "gamesrc/multi_screens/serverlist_screen.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/multi_game/multi_session.h"
#include "gamesrc/multi_rules/server_options.h"
#include "gamesrc/multi_screens/creategame.h"
#include "gamesrc/interface/creategame_panel.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/multi_game/serverlist.h"
#include "gamesrc/multi_net/multi.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/os/registry.h"
#include "ysdk/timer/frametime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int TEXT_TITLE = 789, TEXT_STOP = 202, TEXT_INTERNET = 838, TEXT_LAN = 839,
              TEXT_LIST_TYPE = 842, TEXT_ALL = 843, TEXT_FILTER = 731, TEXT_JOIN = 732,
              TEXT_GET = 733, TEXT_ADD = 734, TEXT_BACK = 788, TEXT_REFRESH_ONE = 739,
              TEXT_REFRESH_ALL = 740;
constexpr int header_texts[SERVERLIST_SORTS] = {735, 849, 737, 840, 841, 850};
// Design units relative to the rows gadget. The headers, the row text and the favourite hit test
// in row_click share these, so a column moves as one.
constexpr int column_x[SERVERLIST_SORTS] = {12, 44, 188, 228, 336, 392};
constexpr int column_w[SERVERLIST_SORTS] = {30, 142, 38, 106, 54, 94};
constexpr int ROWS_X = 32, ROWS_Y = 120, ROWS_W = 488, ROWS_H = 165;
constexpr int PANEL_STOP_X = 33;
constexpr int DOUBLE_CLICK_MS = 400;
constexpr const char *REG_SEEN_HELP = "MultiServerListBinDerDunDat";

menu_bitmap title_bar, panel;
menu_button title_text, status_line;
menu_picture_button stop_button;
menu_group type_group, filter_group;
menu_cycle_box type_box, filter_box;
menu_picture_button type_prev, type_next, type_indicator, filter_prev, filter_next,
    filter_indicator;
menu_button type_label, filter_label;
menu_gadget rows;
menu_picture_button rows_indicator, scroll_up, scroll_down, sort_arrow;
menu_slider scroll;
menu_button headers[SERVERLIST_SORTS];
// Indexes actions[] and must keep the order of the defs table in build, which is matched to it by
// position alone.
enum { JOIN, GET, ADD, BACK, REFRESH_ONE, REFRESH_ALL, ACTIONS };
menu_picture_button actions[ACTIONS];

// Room for exactly what build adds: seven gadgets, six headers and six actions make 19. Another
// clickable gadget needs a larger array and a larger capacity in lists.
menu_gadget *clicks[19];
// build fills 21 of the 24 places: 15 gadgets and the six actions. The headers, the sort arrow and
// the rows are drawn by serverlist_do_frame instead.
menu_gadget *renders[24];
menu_screen lists = {renders, 24, 0, clicks, 19, 0, 0, FE_SND_FOCUS, FE_SND_ACTIVATE, nullptr};

// Kept between visits. built stays set once the gadgets exist, while entered is true only from the
// end of serverlist_enter to serverlist_leave and gates input and the list's network steps.
struct screen_state {
    bool built = false;
    bool names_formed = false;
    bool entered = false;
    // The slide positions are floats so that the fraction of a unit moved in a short frame is not
    // lost when the gadgets take whole numbers.
    float title_x = MENU_PANEL_START_X;
    float panel_x = MENU_PANEL_START_X;
    float speed = 0.0f;
    // View position of the first row drawn. Change it through set_top, which keeps it in range and
    // the slider in step.
    int top = 0;
    // Width of one mark character in pixels, not design units, so it is subtracted after scaling.
    int glyph_w = 8;
    int32_t double_click_due = 0;
};
screen_state ss;

// Whole rows that fit, in pixels; a partial last row is dropped. At scale 1 with a font 12 high,
// 165 / 12 gives 13. A font height of zero counts as 1 to avoid dividing by zero.
int visible_rows() {
    int h = menu_list_font_height > 0 ? menu_list_font_height : 1;
    return static_cast<int>(static_cast<float>(ROWS_H) * menu_scale_y / static_cast<float>(h));
}

int rows_top_px() {
    return static_cast<int>(static_cast<float>(menu_gadget_get_y(&rows)) * menu_scale_y);
}

// The largest value top may take, 0 when the whole view fits. With 33 servers and 13 rows it is
// 20, which puts the last server on the last row.
int scroll_room() {
    return std::max(serverlist_view_count() - visible_rows(), 0);
}

// Clamps the first row and moves the slider to match, as a fraction of the scroll room: top 5 of
// 20 puts it at 0.25. With no room the slider goes to 0 instead of dividing by zero.
void set_top(int top) {
    int room = scroll_room();
    ss.top = std::clamp(top, 0, room);
    menu_slider_set_value(scroll,
                          room > 0 ? static_cast<float>(ss.top) / static_cast<float>(room) : 0.0f);
}

// Scrolls by the least that shows the selection. With 13 rows and top 0, selecting position 13
// gives top 1 and so the last row; a selection above top becomes the first row.
void keep_selection_visible() {
    int sel = serverlist_get_selected();
    if (sel < ss.top) set_top(sel);
    if (sel >= ss.top + visible_rows()) set_top(sel - visible_rows() + 1);
}

// An arrow of a cycle box: the box steps with its sound.
void step_box(menu_cycle_box &box, int dir) {
    if (dir < 0) {
        menu_cycle_box_prev(box);
        fe_play_sound(FE_SND_PREV);
    } else {
        menu_cycle_box_next(box);
        fe_play_sound(FE_SND_NEXT);
    }
}

// The new type can show a list of another length, so the scroll goes back to the top, a position
// valid for any count. step_filter does the same.
void step_type(int dir) {
    step_box(type_box, dir);
    serverlist_set_list_type(type_box.current);
    set_top(0);
}

void step_filter(int dir) {
    step_box(filter_box, dir);
    serverlist_set_filter(filter_box.current);
    set_top(0);
}

void join(int, int) {
    serverlist_join_selected();
}

// Runs when the address popup is accepted. The buffer holds 30 characters and the terminator,
// enough for the 21 of a full dotted address with a five-digit port.
void address_given() {
    char text[31] = {};
    popup_get_input(text, sizeof text);
    serverlist_add_address(text);
}

// Selects the row under the mouse, toggles its favourite mark when the click falls in the first
// column, and joins on a second click at the selected position within 400 ms. A call with both
// coordinates negative carries no mouse position and joins the selected server at once.
void row_click(int mx, int my) {
    if (mx < 0 && my < 0) {
        serverlist_join_selected();
        return;
    }
    int h = menu_list_font_height > 0 ? menu_list_font_height : 1;
    // Division rounds towards zero, so a click up to one row above the list also gives row 0; the
    // test against rows_top_px below keeps it from selecting the first server.
    int row = (my - rows_top_px()) / h;
    int position = ss.top + row;
    int32_t now = multi_now_ms();
    if (position == serverlist_get_selected() &&
        !multi_waited(ss.double_click_due, now, DOUBLE_CLICK_MS)) {
        serverlist_join_selected();
    } else if (my >= rows_top_px() && row < visible_rows() && position < serverlist_view_count()) {
        serverlist_select(position);
        int left = menu_scale_to_x(menu_gadget_get_x(&rows) + column_x[0]);
        int right = menu_scale_to_x(menu_gadget_get_x(&rows) + column_x[1]);
        // The favourite column runs from the left edge of column 0 to that of column 1, both
        // excluded. The toggle takes the entry's index in the list, not its position in the view,
        // hence the lookup.
        if (mx > left && mx < right) {
            serverlist_toggle_favourite(serverlist_view_entry(position));
            serverlist_rebuild_view();
        }
    }
    // Each click with a position restarts the window, whether it selected a row or not.
    ss.double_click_due = multi_ms_after(now, DOUBLE_CLICK_MS);
}

void group_click(menu_group &g, int x, int y) {
    creategame_group_click(g, x, y);
}

// Builds one cycle box with its arrows, indicator and label. The arrows hang on the box and the
// label on the right arrow, so they follow the box's x; the indicator hangs on the panel and needs
// its own. The group gathers the four parts that act as one click target and one focus stop.
void cycle(menu_group &group, menu_cycle_box &box, menu_picture_button &prev,
           menu_picture_button &next, menu_picture_button &indicator, menu_button &label, int x,
           int indicator_x, int label_text, const char *const *captions, int count) {
    box = menu_cycle_box{};
    menu_cycle_box_init(box, &panel, x, 51, 107, 26);
    for (int i = 0; i < count; ++i)
        menu_cycle_box_add_caption(box, captions[i], menu_font_label);
    menu_picture_button_init(prev, "cyclebutton_l.tga", "", -18, 0, -1, "", menu_font_label);
    prev.parent = &box;
    menu_picture_button_init(next, "cyclebutton_r.tga", "", box.w, 0, -1, "", menu_font_label);
    next.parent = &box;
    menu_picture_button_init(indicator, "", "indicator_selected.tga", indicator_x, 52, -1, "",
                             menu_font_label);
    indicator.parent = &panel;
    menu_button_init(label, &next, next.w + 8, 8, menu_text(label_text), menu_font_label);
    label.highlight();
    group = menu_group{};
    group.parent = &panel;
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&box), static_cast<menu_gadget *>(&prev),
          static_cast<menu_gadget *>(&next), static_cast<menu_gadget *>(&indicator)})
        menu_group_add(group, g);
}

// Runs once, from the first serverlist_enter, after the fonts are in use. Gadgets are placed
// relative to their parents, so moving title_bar and panel each frame carries the rest along.
void build() {
    menu_bitmap_init(title_bar, "titlebar.tga", MENU_PANEL_START_X, MENU_TITLE_BAR_Y);
    menu_button_init(title_text, &title_bar, 140, 12, menu_text(TEXT_TITLE), menu_font_title);
    title_text.highlight();
    menu_bitmap_init(panel, "server_list_panel.tga", MENU_PANEL_START_X, MENU_PANEL_Y);
    menu_button_init_wrapped(status_line, &panel, 32, 20, 415, 12, "", menu_font_label);
    status_line.highlight();
    menu_picture_button_init(stop_button, "", "lit_button_small_selected.tga", 430, 14, 0x2E,
                             menu_text(TEXT_STOP), menu_font_button);
    stop_button.parent = &panel;
    stop_button.on_click = [](int, int) { serverlist_stop(); };

    const char *types[] = {menu_text(TEXT_INTERNET), menu_text(TEXT_LAN)};
    cycle(type_group, type_box, type_prev, type_next, type_indicator, type_label, 67, 27,
          TEXT_LIST_TYPE, types, 2);
    // Set after cycle, which resets the box; it shows the type the list already uses. The filter
    // box below is treated the same way.
    type_box.current = serverlist_get_list_type();
    type_prev.on_click = [](int, int) { step_type(-1); };
    type_next.on_click = [](int, int) { step_type(1); };
    type_group.on_click = [](int x, int y) { group_click(type_group, x, y); };
    const char *filters[] = {server_options_game_type_name(0), server_options_game_type_name(1),
                             menu_text(TEXT_ALL)};
    cycle(filter_group, filter_box, filter_prev, filter_next, filter_indicator, filter_label, 313,
          273, TEXT_FILTER, filters, 3);
    filter_box.current = serverlist_get_filter();
    filter_prev.on_click = [](int, int) { step_filter(-1); };
    filter_next.on_click = [](int, int) { step_filter(1); };
    filter_group.on_click = [](int x, int y) { group_click(filter_group, x, y); };

    rows = menu_gadget{};
    rows.parent = &panel;
    rows.x = ROWS_X;
    rows.y = ROWS_Y;
    rows.w = ROWS_W;
    rows.h = ROWS_H;
    rows.on_click = row_click;
    menu_picture_button_init(rows_indicator, "", "indicator_selected.tga", -5, -31, -1, "",
                             menu_font_label);
    rows_indicator.parent = &rows;
    menu_slider_init(scroll, &panel, "slider_bar_vert.tga", "slider_bar_vert_on.tga", 522, 136, 16,
                     135, 0.0f, 1.0f);
    scroll.vertical = 1;
    // Click and drag share one handler. The slider value times the scroll room, rounded down,
    // gives the first row, and set_top writes the exact fraction back: with room 4, 0.6 becomes
    // row 2 and the slider settles at 0.5.
    scroll.on_click = scroll.on_drag = [](int x, int y) {
        menu_slider_set_from_mouse(scroll, x, y);
        set_top(std::max(
            static_cast<int>(menu_slider_get_value(scroll) * static_cast<float>(scroll_room())),
            0));
    };
    menu_picture_button_init(scroll_up, "cyclebutton_u.tga", "cyclebutton_u_on.tga", 522, 120, -1,
                             "", menu_font_label);
    scroll_up.parent = &panel;
    scroll_up.on_click = [](int, int) {
        fe_play_sound(FE_SND_NEXT);
        set_top(ss.top - 1);
    };
    menu_picture_button_init(scroll_down, "cyclebutton_d.tga", "cyclebutton_d_on.tga", 522, 271, -1,
                             "", menu_font_label);
    scroll_down.parent = &panel;
    scroll_down.on_click = [](int, int) {
        fe_play_sound(FE_SND_PREV);
        set_top(ss.top + 1);
    };
    // A click handler receives only coordinates, so each column needs a function of its own that
    // knows its sort number. The order follows the columns.
    static void (*const sort_by[SERVERLIST_SORTS])(int, int) = {
        [](int, int) { serverlist_set_sort(0); }, [](int, int) { serverlist_set_sort(1); },
        [](int, int) { serverlist_set_sort(2); }, [](int, int) { serverlist_set_sort(3); },
        [](int, int) { serverlist_set_sort(4); }, [](int, int) { serverlist_set_sort(5); }};
    for (int i = 0; i < SERVERLIST_SORTS; ++i) {
        menu_button_init_wrapped(headers[i], &rows, column_x[i], -30, column_w[i], 30,
                                 menu_text(header_texts[i]), menu_font_small);
        headers[i].on_click = sort_by[i];
    }
    menu_picture_button_init(sort_arrow, "sort_arrow.tga", "", 0, -15, -1, "", menu_font_label);
    sort_arrow.parent = &rows;

    struct action_def {
        int x, y, hotkey, text;
        void (*click)(int, int);
    };
    // One entry for each value of the actions enum, in the same order, since the loop below pairs
    // them by index.
    const action_def defs[ACTIONS] = {
        {28, 296, 0x24, TEXT_JOIN, join},
        {192, 296, 0x22, TEXT_GET, [](int, int) { serverlist_get_servers(); }},
        {356, 296, 0x1E, TEXT_ADD,
         [](int, int) {
             popup_message("Enter the IP address as XXX.XXX.XXX.XXX:port.", "", address_given,
                           true);
         }},
        {28, 330, 0x30, TEXT_BACK, [](int, int) { menu_back(); }},
        {192, 330, 0x12, TEXT_REFRESH_ONE, [](int, int) { serverlist_refresh_selected(); }},
        {356, 330, 0x13, TEXT_REFRESH_ALL, [](int, int) { serverlist_refresh_all(); }},
    };
    for (int i = 0; i < ACTIONS; ++i) {
        menu_picture_button_init(actions[i], "", "lit_button_selected.tga", defs[i].x, defs[i].y,
                                 defs[i].hotkey, menu_text(defs[i].text), menu_font_button);
        actions[i].parent = &panel;
        actions[i].on_click = defs[i].click;
    }
    // Stop clears a pending join as well.
    lists.back = [] { menu_back(); };

    // The counts start at the array sizes in the initializer, so they are cleared before the
    // gadgets are added one by one.
    lists.click_count = lists.render_count = 0;
    // The order fixes the focus numbers: 1 is the type group, 2 the filter group and 3 the rows.
    // key_handler and serverlist_enter use these numbers directly, so a gadget inserted before the
    // rows means changing them too.
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&stop_button), static_cast<menu_gadget *>(&type_group),
          static_cast<menu_gadget *>(&filter_group), static_cast<menu_gadget *>(&rows),
          static_cast<menu_gadget *>(&scroll), static_cast<menu_gadget *>(&scroll_up),
          static_cast<menu_gadget *>(&scroll_down)})
        menu_screen_add_click(lists, g);
    for (menu_button &h : headers)
        menu_screen_add_click(lists, &h);
    for (menu_picture_button &a : actions)
        menu_screen_add_click(lists, &a);
    for (menu_gadget *g :
         {static_cast<menu_gadget *>(&stop_button), static_cast<menu_gadget *>(&type_box),
          static_cast<menu_gadget *>(&type_prev), static_cast<menu_gadget *>(&type_next),
          static_cast<menu_gadget *>(&type_indicator), static_cast<menu_gadget *>(&type_label),
          static_cast<menu_gadget *>(&filter_box), static_cast<menu_gadget *>(&filter_prev),
          static_cast<menu_gadget *>(&filter_next), static_cast<menu_gadget *>(&filter_indicator),
          static_cast<menu_gadget *>(&filter_label), static_cast<menu_gadget *>(&rows_indicator),
          static_cast<menu_gadget *>(&scroll), static_cast<menu_gadget *>(&scroll_up),
          static_cast<menu_gadget *>(&scroll_down)})
        menu_screen_add_render(lists, g);
    for (menu_picture_button &a : actions)
        menu_screen_add_render(lists, &a);
    ss.built = true;
}

// Handles the keys that the list and the cycle boxes need and passes the others to the menu
// screen. Left and right are consumed here whatever has the focus.
int key_handler(int key) {
    if (key == 0) return 0;
    int focus = lists.focus;
    // While the rows have the focus, up and down move the selection and not the focus, even at
    // either end of the list. There is no wrapping: up from position 0 gives -1, which is refused,
    // and an empty view refuses every position.
    if ((key == KEY_UP || key == KEY_DOWN) && focus == 3) {
        int sel = serverlist_get_selected() + (key == KEY_UP ? -1 : 1);
        if (sel >= 0 && sel < serverlist_view_count()) {
            serverlist_select(sel);
            keep_selection_visible();
        }
        return 0;
    }
    if (key == KEY_LEFT || key == KEY_RIGHT) {
        int dir = key == KEY_LEFT ? -1 : 1;
        if (focus == 1)
            step_type(dir);
        else if (focus == 2)
            step_filter(dir);
        return 0;
    }
    if (key == KEY_ENTER && focus == 3) {
        serverlist_join_selected();
        return 0;
    }
    menu_screen_key(lists, key);
    return 0;
}

// Sets the buttons anew each frame from the state of the list. Stop is the opposite of idle, so it
// is also lit while only one of the two timers is still running.
void update_buttons() {
    serverlist_status st = serverlist_get_status();
    // serverlist_has_selection tells of a join under way, not of the highlighted row, which is
    // serverlist_get_selected.
    bool join_pending = serverlist_has_selection();
    bool idle = !st.tracker_running && !st.pinging && !join_pending &&
                serverlist_action_timer_passed() && serverlist_join_timer_passed();
    for (int i : {GET, ADD, REFRESH_ALL, REFRESH_ONE}) {
        if (idle)
            actions[i].enable();
        else
            actions[i].disable();
    }
    if (idle)
        stop_button.disable();
    else
        stop_button.enable();
    // Join asks for less than the other actions: it stays available during a tracker query or a
    // ping round, as long as no join is pending and the join timer has passed.
    if (idle || (!join_pending && serverlist_join_timer_passed()))
        actions[JOIN].enable();
    else
        actions[JOIN].disable();
}

// Shows one activity at a time, the tracker query before the pings and the pings before a join.
// When nothing runs, the line is set to empty text, which removes the previous message. Only pings
// have a progress bar.
void draw_status(int px, int py) {
    serverlist_status st = serverlist_get_status();
    char text[128] = "";
    bool bar = false;
    int done = 0, count = 1;
    if (st.tracker_running) {
        std::snprintf(text, sizeof text, "Querying ZQ Game Tracker...");
    } else if (st.pinging) {
        // A single refresh counts as 0 of 1, so its bar stays empty until it ends. In a full round
        // the number done is capped at the list's size, so the text cannot read more than the
        // total.
        done = st.single_refresh ? 0 : std::min(st.pings_done, serverlist_count());
        count = st.single_refresh ? 1 : serverlist_count();
        std::snprintf(text, sizeof text, "Pinging servers... (%d of %d)", done, count);
        bar = true;
    } else if (serverlist_has_selection()) {
        std::snprintf(text, sizeof text, "Joining %s...", netgame.server_name);
    }
    status_line.set_text(text, menu_font_label);
    status_line.render();
    if (!bar) return;
    int x = menu_scale_to_x(px + 295), y = menu_scale_to_y(py + 21);
    int w = menu_scale_to_x(105), h = menu_scale_to_y(11);
    gr_set_color(128, 128, 128, 255);
    gr_rect(x, y, w, h, menu_mode_fill);
    // Leaves a border of one pixel on each side; the floor of 0 covers a very small screen scale.
    int inner = std::max(w - 2, 0);
    // 103 is the bar's 105 units less the border. At scale 1, 50 of 200 pings give 25.75, drawn as
    // 25 pixels. An empty list fills the bar rather than dividing by zero.
    int filled = count > 0 ? static_cast<int>(menu_scale_x * 103.0f / static_cast<float>(count) *
                                              static_cast<float>(done))
                           : inner;
    filled = std::clamp(filled, 0, inner);
    gr_set_color(0, 0, 0, 255);
    gr_rect(x + 1, y + 1, inner, std::max(h - 2, 0), menu_mode_fill);
    gr_set_color(23, 140, 0, 255);
    if (filled > 0) gr_rect(x + 1, y + 1, filled, std::max(h - 2, 0), menu_mode_fill);
}

// Draws one cell, with x, y and width in pixels. The text is copied first because shortening edits
// it in place, and right alignment measures the shortened copy so that its end meets the column's
// edge.
void draw_text(const char *text, int x, int width, int y, bool right) {
    char cut[64];
    std::snprintf(cut, sizeof cut, "%s", text);
    menu_shorten_text(cut, menu_font_list, std::max(width, 1), 40);
    int tx = x;
    if (right) {
        int tw = 0, th = 0;
        gr_get_string_size(&tw, &th, cut, -1, menu_font_list);
        tx = x + width - tw;
    }
    gr_string(tx, y, cut, menu_font_list, gr_mode_bitmap_point);
}

void draw_rows() {
    int left = menu_scale_to_x(menu_gadget_get_x(&rows));
    int first = rows_top_px();
    int h = menu_list_font_height;
    for (int i = 0; i < visible_rows(); ++i) {
        int position = ss.top + i;
        // Goes from screen row to view position to list entry. The first position without an entry
        // ends the loop, which is how a short list stops before the last visible row.
        const server_entry *e = serverlist_entry(serverlist_view_entry(position));
        if (!e) break;
        int y = first + i * h;
        if (position == serverlist_get_selected()) {
            // The selected row is a bar in the list colour with black text; the other rows use
            // that colour for the text itself.
            gr_set_color_rec(menu_list_color);
            gr_rect(left, y, menu_scale_to_x(ROWS_W), h, menu_mode_fill);
            gr_set_color(0, 0, 0, 255);
        } else {
            gr_set_color_rec(menu_list_color);
        }
        auto col = [left](int c) { return left + menu_scale_to_x(column_x[c]); };
        auto width = [](int c) { return menu_scale_to_x(column_w[c]); };
        draw_text(e->flags & SERVER_FAVOURITE ? "\xAB" : "\xAA", col(0), width(0), y, false);
        draw_text(e->name, col(1), width(1), y, false);
        char text[32];
        // A negative ping means no reply. Values up to 999 are printed as they are, and larger
        // ones share one text so the narrow column holds them.
        if (e->ping < 0)
            std::snprintf(text, sizeof text, "N/R");
        else if (e->ping > 999)
            std::snprintf(text, sizeof text, ">999");
        else
            std::snprintf(text, sizeof text, "%d", e->ping);
        draw_text(text, col(2), width(2), y, true);
        draw_text(e->level, col(3), width(3), y, false);
        std::snprintf(text, sizeof text, "%d/%d", e->players, e->max_players);
        draw_text(text, col(4), width(4), y, false);
        // Gives up two character widths for the marks at the right end of the row. At scale 1 with
        // characters 8 wide, the text ends by 392 + 94 - 16 = 470 and the marks start at 488 - 16
        // = 472.
        draw_text(e->type_text, col(5), width(5) - 2 * ss.glyph_w, y, false);
        int marks = left + menu_scale_to_x(ROWS_W) - 2 * ss.glyph_w;
        // Each mark has a fixed place, with a space when it is not set, so the dedicated mark does
        // not shift on servers without a password.
        gr_string(marks, y, e->flags & SERVER_PASSWORD ? "\xA7" : " ", menu_font_list,
                  gr_mode_bitmap_point);
        gr_string(marks + ss.glyph_w, y, e->flags & SERVER_DEDICATED ? "\xA6" : " ", menu_font_list,
                  gr_mode_bitmap_point);
    }
}

} // namespace

// Restarts the slide from the right with the focus on the rows. The favourites are allocated
// before the files are read, and the view is rebuilt after, on a first visit and on a return
// alike.
void serverlist_enter(int) {
    ss.title_x = ss.panel_x = MENU_PANEL_START_X;
    ss.speed = -MENU_PANEL_SPEED;
    lists.focus = 3;
    // Timers left from an earlier visit would keep the action buttons disabled, as update_buttons
    // needs both to have passed.
    serverlist_timers_expire();
    ss.double_click_due = multi_now_ms();
    serverlist_tracker_query_clear();
    serverlist_clear_selection();
    multi_frame_enable();
    // Taken before build, which sets ss.built.
    bool first = !ss.built;
    if (!ss.names_formed) {
        serverlist_file_name();
        ss.names_formed = true;
    }
    serverlist_favourites_alloc();
    if (!first) {
        serverlist_read_files();
        serverlist_rebuild_view();
    } else {
        int seen = 0;
        reg_read_int(nullptr, REG_SEEN_HELP, &seen, 0);
        // The help popup appears on the first visit only; the registry value keeps it away in
        // later runs as well.
        if (!seen) {
            popup_message("SERVER LIST",
                          "Click the \"Get Servers\" button to get a fresh list of available "
                          "servers.  Click \"Refresh All\" to refresh the info in the current "
                          "list.",
                          nullptr, false);
            reg_write_int(nullptr, REG_SEEN_HELP, 1);
        }
        serverlist_read_ping_setting();
        // Measured before any row is drawn, because draw_rows places the two marks by this width.
        int w = 0, h = 0;
        gr_get_string_size(&w, &h, "\xA6", 1, menu_font_list);
        ss.glyph_w = std::max(w, 1);
        build();
        // The files first (a missing list asks the tracker), then the rows.
        serverlist_read_files();
        serverlist_rebuild_view();
    }
    // Needs the rebuilt view for its count and, on a first visit, the slider that build has
    // initialized.
    set_top(0);
    ss.entered = true;
    mouse_set_cursor_hidden(false);
}

// Drops a pending join and reverses the slide. The files must be written before the list and the
// favourites are freed. Clearing entered stops the later frames from taking input or stepping the
// tracker and the pings.
void serverlist_leave(int, bool) {
    serverlist_clear_selection();
    ss.speed = MENU_PANEL_SPEED;
    serverlist_write_files();
    serverlist_free();
    serverlist_favourites_free();
    ss.entered = false;
}

// The clamp in serverlist_do_frame stops the panel exactly at its start position, so this
// comparison becomes true once the slide out is finished.
bool serverlist_leave_done() {
    return ss.panel_x >= MENU_PANEL_START_X;
}

// Input is taken only when arg is 0, but the tracker, the pings and the slide go on with any
// value, so a query does not stall while input is held back.
void serverlist_do_frame(int arg) {
    if (arg == 0 && ss.entered) {
        game_poll_keys(key_handler);
        menu_screen_process_mouse(lists);
        // The rows gadget draws nothing of its own, so its highlight is passed on to the indicator
        // beside it.
        if (rows.highlighted)
            rows_indicator.highlight();
        else
            rows_indicator.unhighlight();
    }
    if (ss.entered) {
        serverlist_tracker_frame();
        serverlist_ping_frame();
        update_buttons();
        // Replies can change the order, so the view is rebuilt before this frame draws it. The
        // list scrolls after the selection only if the new order moved it, which leaves the
        // player's own scrolling alone otherwise.
        if (serverlist_take_resort()) {
            serverlist_rebuild_view();
            if (serverlist_take_selection_moved()) keep_selection_visible();
        }
    }

    gr_reset_clip();
    menu_render_background();
    // Speed is in design units per second, negative on the way in. The clamp holds the title bar
    // at 125 and the panel at PANEL_STOP_X, whatever the length of the frame.
    ss.title_x = std::clamp(ss.title_x + ss.speed * frametime, 125.0f,
                            static_cast<float>(MENU_PANEL_START_X));
    title_bar.x = static_cast<int>(ss.title_x);
    title_bar.render();
    title_text.render();
    ss.panel_x = std::clamp(ss.panel_x + ss.speed * frametime, static_cast<float>(PANEL_STOP_X),
                            static_cast<float>(MENU_PANEL_START_X));
    // Set before the shadow, the status line and the rows are drawn, as they take their positions
    // from the panel.
    panel.x = static_cast<int>(ss.panel_x);
    panel.y = MENU_PANEL_Y;
    // A half-transparent shadow, 10 units to the right of the panel and ending 10 units above its
    // bottom edge; it goes first so the panel covers it.
    gr_set_color(0, 0, 0, 128);
    gr_rect(menu_scale_to_x(panel.x + 10), menu_scale_to_y(panel.y + 10), menu_scale_to_x(panel.w),
            menu_scale_to_y(panel.h - 20), menu_mode_fill);
    panel.render();
    draw_status(panel.x, panel.y);
    draw_rows();
    menu_screen_render(lists);
    for (menu_button &h : headers)
        h.render();
    const menu_button &sorted = headers[serverlist_get_sort()];
    // Arrow and headers share the rows as parent, so their x values compare directly. A header at
    // 44 and 142 wide puts an arrow 10 wide at 44 + 66 = 110.
    sort_arrow.x = sorted.x + (sorted.w - sort_arrow.w) / 2;
    sort_arrow.render();
    menu_render_side_bars();
    menu_render_build_label();
}
