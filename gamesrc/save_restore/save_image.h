#pragma once

// The layout of the save image and of a save file, which is a copy of it:
// a header, then four level slots, each holding the saved state of one level
// in fixed blocks with their counts at the slot's end. Every offset is from
// the start of the image (header) or of the slot.

#include <cstdint>

constexpr int SAVE_HEADER_SIZE = 83544;
constexpr int SAVE_SLOT_SIZE = 100128;
constexpr int SAVE_MAX_SLOTS = 4;
constexpr int SAVE_IMAGE_SIZE = SAVE_HEADER_SIZE + SAVE_MAX_SLOTS * SAVE_SLOT_SIZE;
constexpr uint32_t SAVE_VERSION = 0x10009;
constexpr int SAVE_NAME_SIZE = 32;  // level file names
constexpr int SAVE_TITLE_SIZE = 48; // the current level's title

// ---- header
constexpr int SAVE_H_SIZE = 0;
constexpr int SAVE_H_VERSION = 4;
constexpr int SAVE_H_IN_USE = 8;
constexpr int SAVE_H_NAMES = 12; // SAVE_MAX_SLOTS names, oldest first
constexpr int SAVE_H_TITLE = 140;
constexpr int SAVE_H_CURRENT = 188; // -1 in a new image
constexpr int SAVE_H_GAME_TIME = 192;
constexpr int SAVE_H_COUNTDOWN = 196;
// The name the player gave a save, kept at the start of the header's unused
// bytes (all zero in a save without one).
constexpr int SAVE_H_SAVE_NAME = 200;
constexpr int SAVE_SAVE_NAME_SIZE = 32;
constexpr int SAVE_H_RESERVED = 62184; // zeroed on every store
constexpr int SAVE_H_RESERVED_SIZE = 48;
constexpr int SAVE_H_PLAYER = 62232;
constexpr int SAVE_PLAYER_PART_SIZE = 174;
constexpr int SAVE_PLAYER_DIFFICULTY = 165; // within the player part
constexpr int SAVE_H_LOG = 62406;           // the HUD message log entries
constexpr int SAVE_LOG_ENTRY_SIZE = 264;    // text 260, int16 kind, int16 height
constexpr int SAVE_LOG_TEXT_SIZE = 260;
constexpr int SAVE_LOG_ENTRIES = 80;
constexpr int SAVE_H_LOG_COUNT = 83528;
constexpr int SAVE_H_LOG_NEWEST = 83532;
constexpr int SAVE_H_LOG_HEIGHT = 83536;

// ---- level slot head
constexpr int SAVE_S_NAME = 0;
constexpr int SAVE_S_SIZE = 32;
constexpr int SAVE_S_LEVEL_TIME = 36;
constexpr int SAVE_S_BOX_MIN = 40;
constexpr int SAVE_S_BOX_MAX = 52;
constexpr int SAVE_SLOT_HEAD_SIZE = 64;

// ---- the blocks of a slot, in slot order
enum save_block_id {
    SAVE_BLOCK_GOAL_CREATE,
    SAVE_BLOCK_ALARM_SIREN,
    SAVE_BLOCK_WHEN_DEAD,
    SAVE_BLOCK_CYCLIC_TIMER,
    SAVE_BLOCK_MAKE_INVULNERABLE,
    SAVE_BLOCK_EVENTS, // every other event with a delayed action pending
    SAVE_BLOCK_BOLT_EMITTERS,
    SAVE_BLOCK_ENTITIES, // the player's entity has uid -999
    SAVE_BLOCK_ITEMS,
    SAVE_BLOCK_CLUTTER, // a 16-bit count
    SAVE_BLOCK_TRIGGERS,
    SAVE_BLOCK_MOVERS,
    SAVE_BLOCK_REGIONS,
    SAVE_BLOCK_GOAL_NAMES,
    SAVE_BLOCK_DECALS,
    SAVE_BLOCK_WEAPONS,
    SAVE_BLOCK_BLOOD_SPLATS,
    SAVE_BLOCK_CORPSES,
    SAVE_BLOCK_CRATERS,
    SAVE_BLOCK_GLASS,
    SAVE_BLOCK_KEPT_ENTITY_UIDS, // entities kept by uid only
    SAVE_BLOCK_DELETED_EVENTS,
    SAVE_NUM_BLOCKS
};

struct save_block_layout {
    int offset;
    int record_size;
    int capacity;
    int count_at;
    int count_bytes;
};

constexpr int SAVE_COUNT_AREA = 100104;

constexpr save_block_layout save_blocks[SAVE_NUM_BLOCKS] = {
    {64, 24, 8, 100104, 1},      // Goal_Create
    {256, 24, 8, 100105, 1},     // Alarm_Siren
    {448, 24, 20, 100106, 1},    // When_Dead
    {928, 32, 12, 100107, 1},    // Cyclic_Timer
    {1312, 24, 8, 100108, 1},    // Make_Invulnerable
    {1504, 20, 32, 100109, 1},   // other events
    {2144, 8, 16, 100110, 1},    // bolt emitters
    {2272, 536, 64, 100112, 1},  // entities
    {36576, 80, 64, 100113, 1},  // items
    {41696, 24, 512, 100114, 2}, // clutter
    {53984, 36, 96, 100116, 1},  // triggers
    {57440, 96, 128, 100117, 1}, // movers
    {69728, 8, 32, 100118, 1},   // regions
    {69984, 20, 10, 100119, 1},  // goal names
    {70184, 100, 64, 100111, 1}, // decals
    {76584, 152, 8, 100120, 1},  // weapon objects
    {77800, 18, 16, 100121, 1},  // blood splats
    {78088, 532, 32, 100122, 1}, // corpses
    {95112, 32, 128, 100123, 1}, // craters
    {99208, 4, 128, 100124, 1},  // broken glass face ids
    {99720, 4, 64, 100125, 1},   // kept entity uids
    {99976, 4, 32, 100126, 1},   // deleted event uids
};

// The blocks follow each other from the slot head to the count area.
constexpr bool save_blocks_tile_the_slot() {
    int at = SAVE_SLOT_HEAD_SIZE;
    for (const save_block_layout &b : save_blocks) {
        if (b.offset != at) return false;
        at += b.record_size * b.capacity;
    }
    return at == SAVE_COUNT_AREA;
}
static_assert(save_blocks_tile_the_slot());
static_assert(SAVE_IMAGE_SIZE == 484056);

// Decal record, written by the save module itself.
constexpr int SAVE_DECAL_POS = 0;
constexpr int SAVE_DECAL_ORIENT = 12;
constexpr int SAVE_DECAL_EXTENT = 48;
constexpr int SAVE_DECAL_BITMAP = 60;
constexpr int SAVE_DECAL_ALPHA_FLAGS = 92;
constexpr int SAVE_DECAL_SCALE = 96;
