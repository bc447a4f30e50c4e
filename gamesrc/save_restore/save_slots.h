#pragma once

// Saved games as the player sees them: numbered save slots, each a save file
// in the save directory, and the quick save. This is what the save and load
// screens call; loading a slot is the front end's (interface_save_load_slot, in
// interface/save_files.h), saving into one the game's (gameplay_save_to_slot, in
// gameplay/game_save.h).

#include <cstdint>

constexpr int SAVE_SLOT_COUNT = 8;
// The quick save file as a slot, for listing and loading it.
constexpr int SAVE_QUICK_SLOT = -1;

struct save_slot_info {
    bool used = false;      // the slot's file exists and is a usable save
    char name[32] = {};     // the name the player gave it
    char level[32] = {};    // level file name of the level current when saved
    char title[48] = {};    // that level's title
    float game_time = 0.0f; // the campaign's game time in seconds
    int64_t written = 0;    // when the file was written, seconds since the epoch
};

// The slot's file name ("slot0.svl" .. "slot7.svl", "quicksav.svl") and its
// full path in the save directory; false for a slot number out of range or
// a path that does not fit.
bool save_slot_file_name(int slot, char *out, int size);
bool save_slot_path(int slot, char *out, int size);
// What a slot holds; out->used false when it holds no usable save.
void save_slot_get_info(int slot, save_slot_info *out);

// The quick save and quick load keys: ask for one at the end of the frame.
// Both are ignored in a netgame; the controls ask for no quick save while
// the local player is dead or dying.
void save_request_quicksave();
void save_request_quickload();
bool save_quicksave_pending();
bool save_quickload_pending();

// Whether the save and load screens are busy; a Load_Level event does
// nothing while they are. They never are.
inline bool saveload_is_busy() {
    return false;
}
