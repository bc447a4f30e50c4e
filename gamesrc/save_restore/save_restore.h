#pragma once

// Saved games: the save image, which carries the state of up to four levels
// across level changes for the whole run, and the save files (.svl) that are
// copies of it. Leaving a level through a transition stores it in the image;
// a level whose slot is in the image comes back as it was left; a save file
// holds the image with the current level's slot and the player brought up
// to date. ponr.tbl says, per level, which earlier levels stay in the image
// when a fifth is stored.
//
// A save file is written beside the old one and renamed over it, so a
// failure never damages the previous save. A file that is short, long or
// damaged (a number, flag or name in it the game would not write) is
// refused whole before its level is loaded, and the image and the level
// stay as they were. One whose player cannot be put back once its level is
// read is refused then: the image is cleared and the level is read again
// without it.

#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/save_restore/save_slots.h"

#include <cstddef>
#include <cstdint>

struct object;
struct player;

constexpr int PONR_MAX_ENTRIES = 76;
constexpr int PONR_MAX_LEVELS = 4;
constexpr int SAVE_MAX_CARRIED = 24;
constexpr int SAVE_MAX_TRANSITION_DECALS = 32;
constexpr const char *SAVE_QUICK_FILE = "quicksav.svl";
// The name that means the level's slot of the image in memory.
constexpr const char *SAVE_AUTO_FILE = "auto.svl";

struct ponr_entry {
    char level[SAVE_NAME_SIZE];
    int32_t count;
    char keep[PONR_MAX_LEVELS][SAVE_NAME_SIZE];
};

// True while serialising for a level transition.
extern bool save_transition_flag;

// Start-up: the hooks this module answers (decal bitmaps carried over, the
// save and load screens' slots).
void save_restore_install();
// Start-up: the save directory, an empty image, ponr.tbl.
bool save_restore_init();
// ponr.tbl; a missing or malformed table is fatal.
void ponr_read_table();

// ---- the image
void save_image_clear();
// The image's bytes (SAVE_IMAGE_SIZE of them).
const uint8_t *save_image_bytes();
// Game state 9: stores the level being left.
bool save_level_transition();
// Finds or appends the current level's slot and serialises the level there.
void save_store_current_level(uint8_t *image);
// Every module's records into a slot, and back, in slot order. The reader
// restores the craters and the level box first.
void save_level_serialize(uint8_t *slot);
void save_level_deserialize(const uint8_t *slot);

// ---- save files
// The directory save files go in ("savegame" under the root, with a
// separator at the end).
const char *save_get_directory();
// Writes a save file; a bare name goes into the save directory. True when
// the file was written whole. The save's own name is "" unless given.
bool save_game_write(const char *file, player *p, const char *save_name = "");
// Restores the current level from a save file, or from the image for
// SAVE_AUTO_FILE; a save file also restores the player. False, with the
// image and the level as they were, when there is nothing to restore or the
// file is refused.
bool save_game_load(const char *file, player *p);
// Checks a save file; on success the current level's file name (at least
// SAVE_NAME_SIZE bytes), the game time and the title (SAVE_TITLE_SIZE).
bool save_file_validate(const char *file, char *level, float *game_time, char *title);
// The same with the save's own name (SAVE_SAVE_NAME_SIZE bytes).
bool save_file_describe(const char *file, char *level, float *game_time, char *title,
                        char *save_name);
// The same over bytes in memory; why (when given) says what is wrong.
bool save_bytes_validate(const uint8_t *data, size_t size, const char **why);
// Replaces the image with a save file's bytes and restores the current
// level from them (save_game_load after the file is read).
bool save_game_load_bytes(const char *file, const uint8_t *data, size_t size, player *p);

// ---- carried objects
// An object going along into the next level (the level-change event); false
// when it has no mesh or the list is full, and a full list leaves it behind.
bool save_carry_object(object *o);
int save_carried_count();
// After the next level's chunks: each carried object is re-initialised by
// its type, or deleted; the list empties.
void save_reinit_carried_objects();
// A decal bitmap carried with its decals into the next level, by name.
void save_carry_decal_bitmap(int bitmap);

// ---- the HUD message log, kept in the image header
uint8_t *save_get_message_log_entry(int index);
int save_get_message_log_count();
void save_set_message_log_count(int count);
int save_get_message_log_newest();
void save_set_message_log_newest(int index);
int save_get_message_log_height();
void save_set_message_log_height(int height);

// ---- quick save and quick load (the requests are in save_slots.h)
// Main loop, after the state handlers: the notice while one is pending.
void save_draw_saving_message();
// Main loop, last: a pending quick save, else a pending quick load.
void save_do_pending_quick();
bool save_quicksave();
bool save_quickload();
