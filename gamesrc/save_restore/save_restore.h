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
//
// What calls each module to store or restore a level, and writes and loads
// the save files around it, is the game's (gameplay/game_save.h); this is
// the image, the files' checks and the records of the level itself.

#include "gamesrc/save_restore/save_image.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/save_restore/save_slots.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct g_solid;
struct object;
struct player;
struct vector;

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
uint8_t *save_image_data();
// Before the current level is stored in an image: a new image gets its
// header, and a full one whose slots hold other levels gives one up.
void save_image_make_room(uint8_t *image, const char *level_name);
// Finds or appends the current level in an image's header and makes it
// current; its index, -1 when the header is full.
int save_claim_slot(uint8_t *image, const char *level_name);
// The index of a level's slot, -1 when the image holds none.
int save_find_slot(const uint8_t *image, const char *level_name);
uint8_t *save_slot_at(uint8_t *image, int index);
const uint8_t *save_slot_at(const uint8_t *image, int index);
// A slot emptied and given the current level's name and time.
void save_slot_begin(uint8_t *slot, const char *level_name, float level_time);
// A block's count as the slot holds it (cut to the block's capacity), and
// set (clamped to it).
int save_block_count(const uint8_t *slot, int block);
void save_set_block_count(uint8_t *slot, int block, int count);

// ---- the records the image keeps of the level itself
int save_write_craters(uint8_t *block, int capacity);
// Records naming no cutter, or of no size, make no crater; the others are
// cut again.
void save_read_craters(const uint8_t *block, int count);
int save_write_decals(uint8_t *block, int capacity);
// The saved decals replace every decal a save keeps, in the level's solid.
void save_read_decals(const uint8_t *block, int count, g_solid *solid);
// The level's bounding box, written after the craters.
void save_put_level_box(uint8_t *slot, const g_solid &solid);
void save_get_level_box(const uint8_t *slot, vector &min, vector &max);

// ---- save files
// The directory save files go in ("savegame" under the root, with a
// separator at the end).
const char *save_get_directory();
// A file's path: a bare name goes into the save directory. False when it
// does not fit.
bool save_build_path(const char *file, char *out, int size);
// The whole file, when it is no larger than an image.
bool save_read_file(const char *path, std::vector<uint8_t> &out);
// Names and texts of an image from a file made to end inside their fields.
void save_settle(uint8_t *image);
// Says on the console that a save file cannot be read.
void save_say_unreadable(const char *file);
// Checks a save file; on success the current level's file name (at least
// SAVE_NAME_SIZE bytes), the game time and the title (SAVE_TITLE_SIZE).
bool save_file_validate(const char *file, char *level, float *game_time, char *title);
// The same with the save's own name (SAVE_SAVE_NAME_SIZE bytes).
bool save_file_describe(const char *file, char *level, float *game_time, char *title,
                        char *save_name);
// The same over bytes in memory; why (when given) says what is wrong.
bool save_bytes_validate(const uint8_t *data, size_t size, const char **why);
// The file name of an image's current level (a checked image's).
void save_image_current_name(const uint8_t *image, char out[SAVE_NAME_SIZE + 1]);

// ---- carried into the next level (the objects: object/obj_save.h)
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

// ---- quick save and quick load (the requests are in save_slots.h; the
// notice drawn while one is pending and the load itself in
// interface/save_files.h)
// The pending quick load dropped: its file is missing or damaged.
void save_cancel_quickload();
// The pending quick save, else the pending quick load, taken off.
enum save_quick_request { SAVE_QUICK_NONE, SAVE_QUICK_SAVE, SAVE_QUICK_LOAD };
save_quick_request save_take_quick_request();
