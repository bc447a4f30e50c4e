#pragma once

// Game states 5 and 6: the save and load screens, built on the engine's UI
// toolkit. A full-screen dialog lists the save slots; the save screen adds a
// box for the save's name. Enter saves to the selected slot under that name,
// or loads the selected slot; Escape goes back.

constexpr int SAVELOAD_SLOTS = 8;
constexpr int SAVELOAD_NAME_SIZE = 32;  // at most 31 characters
constexpr int SAVELOAD_TITLE_SIZE = 48; // at most 47 characters

struct saveload_slot {
    bool used;
    char name[SAVELOAD_NAME_SIZE];         // as the player gave it
    char level_title[SAVELOAD_TITLE_SIZE]; // of the level current when saved
    float game_time;                       // total game time, seconds
};

void savegame_screen_enter(int previous);
void loadgame_screen_enter(int previous);
void saveload_screen_do_frame(int frozen);
void saveload_screen_leave(int next, bool unwinding);
// Whether the save module answers, so the screens can be offered.
bool saveload_available();

// What the screens ask of the save module: the save slots (save_slots.h),
// saving through saveload_write_slot. A null member leaves that part out.
struct saveload_module {
    // Fills the first count slots, slot i in slots[i]; false when the saved
    // games cannot be listed.
    bool (*list)(saveload_slot *slots, int count);
    // Saves the game in progress into the slot under the name; false when
    // nothing was written.
    bool (*save)(int slot, const char *name);
    // Starts loading the slot's game (requests its level and the level-load
    // state); false when the slot holds no usable save.
    bool (*load)(int slot);
};
// The game's save into a slot (gameplay_save_to_slot), filled by gameplay_save_install;
// null saves nothing.
extern bool (*saveload_write_slot)(int slot, const char *name);

// For tests and the headless run: the screen's gadgets.
class ui_window;
class ui_listbox;
class ui_inputbox;
struct saveload_view {
    int state; // 5, 6, or 0 when neither screen is open
    ui_window *dialog;
    ui_listbox *list;
    ui_inputbox *name; // null on the load screen
};
