/*
 * Runs the save and load screens on shared code, with open_state telling which one is up. Entering
 * a screen creates its window and fills its list from the save module; each row's key is its slot
 * number, which also indexes slots. Keys go through key_handler, and Enter ends in save_selected
 * or load_selected, which call the module and report failure by sound or popup. Leaving destroys
 * the window and clears open_state, so the next entry builds everything afresh.
 */
#include "gamesrc/interface/save_files.h"
#include "gamesrc/interface/saveload.h"
#include "ysdk/os/stand_in.h"

#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/gamesound.h"
#include "gamesrc/interface/menu.h"
#include "gamesrc/interface/popup.h"
#include "gamesrc/save_restore/save_slots.h"
#include "ysdk/gr/gr.h"
#include "ysdk/gr/gr_font.h"
#include "ysdk/input/key.h"
#include "ysdk/input/mouse.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/ui/ui.h"
#include "ysdk/ui/ui_inputbox.h"
#include "ysdk/ui/ui_listbox.h"
#include "ysdk/ui/ui_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// While this is null, write_slot returns false and the save screen reports that the game could not
// be saved.
bool (*saveload_write_slot)(int slot, const char *name) = nullptr;

namespace {

// list_save_slots asks for each slot number below the screen's count, so the store must have at
// least as many.
static_assert(SAVELOAD_SLOTS <= SAVE_SLOT_COUNT);

// A slot's fixed text field, cut to the screen's field and ended.
template <size_t N, size_t M> void copy_field(char (&to)[N], const char (&from)[M]) {
    // strnlen stops at the end of the source field, so a text that fills it without a terminator
    // is not read past. Ten characters copied into a field of 4 leave three and the ending zero.
    const size_t n = std::min(strnlen(from, M), N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// The save slots as the screens show them.
bool list_save_slots(saveload_slot *out, int count) {
    for (int i = 0; i < count; i++) {
        save_slot_info info;
        save_slot_get_info(i, &info);
        out[i] = saveload_slot{};
        out[i].used = info.used;
        copy_field(out[i].name, info.name);
        copy_field(out[i].level_title, info.title);
        out[i].game_time = info.game_time;
    }
    return true;
}

// Writing the running game walks every module's records: game_save, above
// the screens, answers it.
bool write_slot(int slot, const char *name) {
    return saveload_write_slot && saveload_write_slot(slot, name);
}

const saveload_module save_slots = {list_save_slots, write_slot, interface_save_load_slot};
STAND_IN(saveload_module, const saveload_module);

const saveload_module *save_module() {
    return STAND_IN_OR(saveload_module, &save_slots);
}

constexpr int LIST_ID = 98, NAME_ID = 99;
constexpr int LIST_Y = 140;
// The name never becomes a path (slots name the files), but stays plain.
const char *const NAME_CHARS = "a-zA-Z0-9 _.-";

struct screen_texts {
    const char *title, *help, *failed;
};
const screen_texts save_texts = {"Save Game",
                                 "Press ESC to leave, press Enter to save to specified name.",
                                 "The game could not be saved."};
const screen_texts load_texts = {"Load Game",
                                 "Press ESC to leave, press Enter to load the selected game.",
                                 "The game could not be loaded."};

constexpr const char *NO_SAVES = "No saved games";

ui_window load_window, save_window;
ui_listbox load_list, save_list;
ui_inputbox save_name;
saveload_slot slots[SAVELOAD_SLOTS];
// GS_LOAD_GAME or GS_SAVE_GAME while a screen is up, 0 otherwise.
int open_state = 0;

bool saving() {
    return open_state == GS_SAVE_GAME;
}

ui_listbox &current_list() {
    return saving() ? save_list : load_list;
}

// Goes by the row's key, not its position, because the load list leaves out empty slots: with only
// slots 0 and 3 used, the second row is slot 3. Returns -1 when nothing is selected.
int selected_slot() {
    const ui_list_entry *e = ui_listbox_get_selected(current_list());
    return e && e->key >= 0 && e->key < SAVELOAD_SLOTS ? e->key : -1;
}

// "2. name - level 1:02:03"; the module's texts are read only to their size.
void describe(const saveload_slot &s, int i, char *out, size_t size) {
    if (!s.used) {
        std::snprintf(out, size, "%d. Empty", i + 1);
        return;
    }
    // A time that is not finite, not positive or too large shows as 0:00:00, since converting such
    // a float to long may be undefined. 3723.5 becomes 3723 seconds and shows as 1:02:03.
    const float t = std::isfinite(s.game_time) ? s.game_time : 0.0f;
    const long seconds = t > 0.0f && t < 1e9f ? static_cast<long>(t) : 0;
    std::snprintf(out, size, "%d. %.*s - %.*s %ld:%02ld:%02ld", i + 1, SAVELOAD_NAME_SIZE - 1,
                  s.name, SAVELOAD_TITLE_SIZE - 1, s.level_title, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
}

// The slots in slot order: all of them to save into, the used ones to load.
void fill(ui_listbox &list, bool empty_too) {
    // The list and slots are cleared first, so a failed listing leaves no rows and no slot marked
    // used.
    ui_listbox_clear(list);
    std::memset(slots, 0, sizeof slots);
    if (!save_module()->list || !save_module()->list(slots, SAVELOAD_SLOTS)) return;
    for (int i = 0; i < SAVELOAD_SLOTS; ++i) {
        // Ends both texts whatever the module wrote, because a name is later passed on as a plain
        // string.
        slots[i].name[SAVELOAD_NAME_SIZE - 1] = 0;
        slots[i].level_title[SAVELOAD_TITLE_SIZE - 1] = 0;
        if (!slots[i].used && !empty_too) continue;
        char text[128];
        describe(slots[i], i, text, sizeof text);
        // The key counts from 0, though the row's text numbers the slot from 1.
        ui_listbox_add(list, text)->key = i;
    }
}

// A used slot's name becomes the name to save under; an empty slot keeps
// what was typed.
void take_slot_name() {
    const int slot = selected_slot();
    if (slot >= 0 && slots[slot].used) ui_inputbox_set_text(save_name, slots[slot].name);
}

void save_selected() {
    const int slot = selected_slot();
    char name[SAVELOAD_NAME_SIZE];
    // Trimming comes before the test, so a name of spaces alone is refused like an empty one.
    str_trim_copy(name, save_name.text);
    if (slot < 0 || !name[0] || !save_module()->save) {
        fe_play_sound(FE_SND_REFUSED);
        return;
    }
    if (!save_module()->save(slot, name)) {
        popup_message(save_texts.title, save_texts.failed, nullptr, false);
        return;
    }
    fe_play_sound(FE_SND_ACTIVATE);
    // Refilling shows the new name and time but rebuilds the rows, so the saved slot has to be
    // selected again by its key.
    fill(save_list, true);
    ui_listbox_select_key(save_list, slot, true);
}

// Nothing here closes the screen on success: interface_save_load_slot has by then requested the
// level and set GS_LOAD_LEVEL.
void load_selected() {
    const int slot = selected_slot();
    if (slot < 0 || !slots[slot].used || !save_module()->load) {
        fe_play_sound(FE_SND_REFUSED);
        return;
    }
    if (!save_module()->load(slot)) {
        // For a damaged file interface_save_load_slot has already opened a popup with the reason,
        // and this request is then ignored. For a missing file it only writes to the console, so
        // this text is what the player sees.
        popup_message(load_texts.title, load_texts.failed, nullptr, false);
        return;
    }
    fe_play_sound(FE_SND_ACTIVATE);
}

// Moving to a used slot replaces the typed name, so Enter saves over it under its old name unless
// the player types another.
bool save_list_event(int32_t event, int32_t) {
    if (event != UI_EVENT_SELECTION_CHANGED) return false;
    take_slot_name();
    return true;
}

// A second click on the selected game loads it, as Enter does.
bool load_list_event(int32_t event, int32_t) {
    if (event != UI_EVENT_SELECTED_CLICKED) return false;
    load_selected();
    return true;
}

bool is_list_key(int key) {
    // Only the low byte is compared, so bits set above it do not stop an arrow from counting as a
    // list key.
    const int k = key & 0xFF;
    return k == KEY_UP || k == KEY_DOWN || k == KEY_PAGEUP || k == KEY_PAGEDOWN;
}

int key_handler(int key) {
    // Escape and Enter act whoever has the focus: the name box takes both.
    if (key == KEY_ESC) {
        gameseq_pop_state();
        return 0;
    }
    // Saving, the arrows choose the slot and every other key types the
    // name, wherever a click put the focus.
    if (saving() && key) {
        ui_gadget *to = &save_name;
        if (is_list_key(key)) to = &save_list;
        ui_set_focus(to);
    }
    ui_process_all(key, true);
    // Comes after ui_process_all, so the action uses the selection and name as the gadgets left
    // them.
    if (key == KEY_ENTER) {
        if (saving())
            save_selected();
        else
            load_selected();
    }
    return 0;
}

void make_list(ui_window &w, ui_listbox &list, int width, ui_callback callback) {
    ui_window_create(w, 0, 0, 640, 480, -1, 0);
    ui_listbox_create(list, &w, 230, LIST_Y, width, 200, 0, 0, LIST_ID,
                      UI_LIST_VERTICAL_BAR | UI_LIST_WRAP, false);
    list.callback = callback;
    list.margin = list.vertical_margin = 2;
}

void draw_centred(const char *text, int y) {
    gr_string(gr_string_center_x(text), y, text, -1, ui_mode_text);
}

} // namespace

void loadgame_screen_enter(int) {
    open_state = GS_LOAD_GAME;
    make_list(load_window, load_list, 180, load_list_event);
    fill(load_list, false);
    if (ui_list_entry *first = ui_listbox_first(load_list)) {
        ui_listbox_select(load_list, first, true);
        ui_set_focus(&load_list);
    }
    mouse_set_cursor_hidden(false);
}

void savegame_screen_enter(int) {
    // Has to be set before take_slot_name, which finds the selected slot through current_list().
    open_state = GS_SAVE_GAME;
    make_list(save_window, save_list, 250, save_list_event);
    // Tall enough for the text, above the list.
    const int name_h = gr_get_font_height(-1) + 6;
    // The box ends 4 above the list: with a font height of 10 it is 16 high, starts at 120 and
    // ends at 136, and the list begins at 140.
    ui_inputbox_create(save_name, &save_window, 195, LIST_Y - 4 - name_h, 250, name_h, NAME_ID, 0,
                       false);
    // Leaves room for the terminator, so the name fits the buffer in save_selected.
    save_name.max_length = SAVELOAD_NAME_SIZE - 1;
    ui_inputbox_set_valid_chars(save_name, NAME_CHARS);
    fill(save_list, true);
    if (ui_list_entry *first = ui_listbox_first(save_list)) {
        ui_listbox_select(save_list, first, true);
        take_slot_name();
    }
    ui_set_focus(&save_name);
    mouse_set_cursor_hidden(false);
}

// When frozen the screen ignores keys but is still drawn, so it stays visible beneath an open
// popup.
void saveload_screen_do_frame(int frozen) {
    if (!frozen) game_poll_keys(key_handler);
    gr_reset_clip();
    menu_render_background();
    const screen_texts &t = saving() ? save_texts : load_texts;
    gr_set_color(0, 255, 0, 128);
    draw_centred(t.title, 10);
    draw_centred(t.help, 50);
    ui_render_all(nullptr);
    // An empty list says why it is empty.
    if (!saving() && !ui_listbox_first(load_list)) {
        int w = 0, h = 0;
        gr_get_string_size(&w, &h, NO_SAVES, -1, -1);
        gr_set_color(0, 255, 0, 200);
        // Centred within the list: a text 80 wide in the 180 wide list starts 50 in from its left
        // edge.
        gr_string(ui_gadget_get_x(load_list) + (load_list.w - w) / 2,
                  ui_gadget_get_y(load_list) + (load_list.h - h) / 2, NO_SAVES, -1, ui_mode_text);
    }
}

// The window is chosen through open_state, so it must be destroyed before the state is cleared.
void saveload_screen_leave(int, bool) {
    (saving() ? save_window : load_window).destroy();
    open_state = 0;
}

// A module may leave any of the three functions null; fill, save_selected and load_selected each
// test the one they call.
bool saveload_available() {
    return save_module()->list && save_module()->save && save_module()->load;
}

// The pointers lead to the live static gadgets, not copies. With no screen open they are all null,
// and the name box is given only while saving.
saveload_view saveload_get_view() {
    if (!open_state) return {0, nullptr, nullptr, nullptr};
    if (saving()) return {open_state, &save_window, &save_list, &save_name};
    return {open_state, &load_window, &load_list, nullptr};
}
