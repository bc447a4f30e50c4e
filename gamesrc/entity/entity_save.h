#pragma once

// Entities in saved games: one 536-byte record per entity in a level's slot
// of the save image, and the uids of the hidden ones; restoring matches the
// entities the level file made again with their records by uid, makes again
// the ones brought from other levels; the AI gives them their orders back.
// Also the meshes of entities carried into another level: released at level
// close and made again over there.

#include "gamesrc/entity/entity.h"

#include <cstdint>

constexpr int ENTITY_SAVE_RECORD_SIZE = 536;
// The uid the local player's body is saved under.
constexpr int32_t ENTITY_SAVE_PLAYER_UID = -999;
constexpr int ENTITY_SAVE_ATTACKERS = 8;

// Start-up: the save image's entity hooks and the level-close work of
// entities. Called once by the seams registry.
void entity_save_install();

// Every entity of the level but those carried on and the bats and fish:
// records (at most capacity) and hidden uids (at most uid_capacity, their
// number into uid_count). Returns the number of records.
int entity_save_all(uint8_t *records, int capacity, uint8_t *uids, int uid_capacity,
                    int *uid_count);
// One entity into one record.
void entity_save_record(entity *e, uint8_t *record);
// Restoring (the AI's restore, ai/ai_restore.h, walks the records and gives
// each body its orders back after its state): one record's state into an
// entity; whether an entity the level made that has no record stays as it
// was made (bats and fish); the entity a record brought from another level,
// made again (null when one is live already, or it has no place or cannot
// be made). The record is never changed.
void entity_restore_record_state(entity *e, const uint8_t *record);
bool entity_kept_as_made(const entity *e);
entity *entity_restore_from_other_level(const uint8_t *record);
// The mesh and animation tables of an entity carried into a new level.
void entity_reload_mesh(object *o, const char *mesh_file);
// Level close: the level-bound meshes of an entity that is kept.
void entity_free_level_meshes(entity *e);
