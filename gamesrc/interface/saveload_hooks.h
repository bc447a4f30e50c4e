#pragma once

// The saved games the save and load screens offer, answered by the save
// module, which fills the table in its install call (the seams registry,
// gamesrc/zq/zq_seams.cpp). While a member is null the screens are not
// offered: the main menu's Save Game and Load Game answer as before.

constexpr int SAVELOAD_SLOTS = 8;
constexpr int SAVELOAD_NAME_SIZE = 32;  // at most 31 characters
constexpr int SAVELOAD_TITLE_SIZE = 48; // at most 47 characters

struct saveload_slot {
    bool used;
    char name[SAVELOAD_NAME_SIZE];         // as the player gave it
    char level_title[SAVELOAD_TITLE_SIZE]; // of the level current when saved
    float game_time;                       // total game time, seconds
};

struct saveload_hooks {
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
extern saveload_hooks saveload_hook;
