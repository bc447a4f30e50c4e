#pragma once

// Items: the objects (type OBJ_ITEM) that lie in a level to be picked up:
// health, armour, weapons, ammunition, keys, power-ups and the flags and
// bases of capture the flag. Each is made from a class of "items.tbl",
// read once at start-up into a fixed table whose index is the item class.
// This header is the class table, the item objects (made, drawn, faded,
// hidden and shown again, saved and restored) and every pickup rule.

#include "gamesrc/object/item_head.h"
#include "gamesrc/object/object.h"
#include "ysdk/math/matrix.h"
#include "ysdk/math/vector.h"
#include "ysdk/strings/string.h"
#include "ysdk/timer/timestamp.h"

#include <cstdint>

struct entity;

constexpr int MAX_ITEM_CLASSES = 96;
constexpr int ITEM_TEXT_MAX = 255;
constexpr int ITEM_SAVE_RECORD_SIZE = 80;
constexpr int ITEM_DROP_CHECK_MS = 1500;
// Dropped items that may lie about before the oldest starts to fade.
constexpr int ITEM_DROPPED_LIMIT = 6;
constexpr int ITEM_DROPPED_LIMIT_MULTI = 10;
constexpr float ITEM_SPIN_RATE = 2.3561945f; // radians a second
// A fading item is gone this many seconds after it starts to fade.
constexpr float ITEM_FADE_SECONDS = 1.0f;

// Class flags ("$Flags:").
enum : uint32_t {
    IIF_NO_PICKUP = 0x1,
    IIF_SPINS_IN_MULTI = 0x2,
};

// A special pickup: (entity handle, item handle, count); 0 taken, -1 refused.
using item_pickup_fn = int (*)(int32_t entity, int32_t item, int count);

struct item_info {
    string class_name;
    string mesh_file;
    // Texts by their string-table slot, so they follow the language; the
    // pickup messages are null when the table leaves them out.
    char **hud_msg_name = nullptr;
    char **pickup_msg_single = nullptr;
    char **pickup_msg_multi = nullptr;
    char **pickup_msg_wa_single = nullptr;
    char **pickup_msg_wa_multi = nullptr;
    int32_t mesh_kind = MESH_KIND_NONE;
    int32_t pickup_sound = -1;
    int32_t count_cur = 0; // count in single play, count_multi in a netgame
    int32_t count = 0;
    int32_t count_multi = 0;
    int32_t respawn_ms = 0;
    int32_t ammo_for = -1;     // weapon type whose ammunition it gives
    int32_t gives_weapon = -1; // weapon type it gives
    uint32_t flags = 0;        // IIF_*
    item_pickup_fn pickup_fn = nullptr;
    int32_t pickup_fn_value = 0;
};

// The item object: the object record, then its own fields.
// The item's own flags are in the head (gamesrc/object/item_head.h).
struct item : item_head {
    int32_t class_index = -1;
    string item_name; // a level item's script name; empty for items made in play
    int32_t count = 0;
    int32_t respawn_ms = -1; // below 0: gone when taken; 0: stays; above: hidden so long
    timestamp respawn_timer;
    float fade = 0.0f; // seconds of fade left
    float created_time = 0.0f;
    float spin_angle = 0.0f;
};

extern item_info item_classes[MAX_ITEM_CLASSES];
extern int item_class_count;

// Single-play factors of pickups, by difficulty 0..3.
extern const float item_health_factor[4];
extern const float item_ammo_factor[4];

// ---- start-up and the table

// Start-up: the hooks the object system, the save image, the script and
// the weapons in hands keep for items. Called once by the seams registry.
void item_install();
// Start-up: reads "items.tbl" and registers the special pickups.
void item_init();
// Reads "items.tbl"; a missing or malformed table, or more than 96
// classes, ends the program.
void item_read_table();
void item_set_counts_single();
void item_set_counts_multi();
// First class of the name (case ignored), -1.
int item_lookup_type(const char *name);
// First class whose "$Ammo For:" or "$Gives Weapon:" is the weapon; -1
// for none or a negative type.
int item_class_for_ammo(int weapon);
int item_class_for_weapon(int weapon);
const item_info *item_class_get(int class_index);

// ---- item objects

// Null on a netgame client (unless allowed), for a class out of range or
// when the object cannot be made.
item *item_create(int class_index, const char *name, int count, int32_t parent, const vector &pos,
                  const matrix &orient, int respawn_ms, bool placed_by_level, bool allow_on_client);
// An item the level places: its count, except that a netgame takes the
// class's; a respawn of 0 seconds means none (-1), -1 in a netgame the
// class's time. Not made on a netgame client.
item *item_create_placed(int class_index, const char *name, int count, const vector &pos,
                         const matrix &orient, int respawn_seconds);
item *item_from_handle(int32_t handle);
item *item_find_by_uid(int32_t uid);
item *item_first();
item *item_next(const item *it);
// Level init: the drop check starts over.
void item_level_init();
// After the level starts: every item's mesh textures.
void item_preload_textures();
// Once per world step: hidden items whose time is up come back (not on a
// netgame client); the oldest dropped item beyond the limit starts to fade.
void item_respawn_do_frame();
void item_expire_do_frame();
void item_respawn(item *it);
// The weapon an entity drops, as an item (entity_weapon_hook).
bool item_drop_weapon(int weapon, int32_t parent, const vector *floor, const matrix *orient,
                      int count);

// ---- saved games

// Every item not carried across levels, at most capacity 80-byte records;
// returns how many were written.
int item_save_all(uint8_t *records, int capacity);
// Items of the freshly loaded level take their records by uid; the others
// go; records of items made in play make them again.
void item_restore_all(const uint8_t *records, int count);
// An item carried into a new level gets its mesh again, or goes.
void item_restore_mesh(object *o, const char *mesh_file);

// ---- pickups

// The item's contact hook: 2 when it touched no object, else 0.
int item_contact(item *it);
// The whole pickup of an item by an entity.
void item_touch(item *it, entity *e, bool check_line, bool forced);
// Weapon, ammunition or a plain item; out gets the weapon, its clip and
// the reserve of its ammunition (-1 each when no weapon is involved).
// 0 taken, otherwise refused.
int item_default_pickup(int32_t entity, int32_t item, int count, int *out_weapon, int *out_clip,
                        int *out_reserve);
int item_give_ammo(int32_t entity, int32_t item, int weapon, int amount);
int item_give_weapon(int32_t entity, int32_t item, int weapon, int amount);
int item_pickup_armour(int32_t entity, int32_t item, int count);
int item_pickup_health(int32_t entity, int32_t item, int count);
int item_pickup_envirosuit(int32_t entity, int32_t item, int count);
int item_pickup_powerup(int32_t entity, int32_t item, int count);
void item_show_pickup_message(entity *e, int class_index, int n, bool weapon_and_ammo);
// Fills a pickup text: its one integer conversion is n, the rest is
// printed as it stands. Writes at most size - 1 characters.
void item_format_message(const char *text, int n, char *out, int size);
void item_ai_pickup_check(entity *e, item *it);
