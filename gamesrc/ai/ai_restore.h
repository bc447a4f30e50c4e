#pragma once

// Entities restored from a saved game with their orders: the entity module
// puts each record's state back (entity_save.h), then the AI sends a body
// back along the path it was on, or into its panic again.

#include <cstdint>

struct entity;

// Matches the entities the level file made again with their records by uid
// (hiding or removing those without one), and makes again the ones brought
// from other levels.
void entity_restore_all(const uint8_t *records, int count, const uint8_t *uids, int uid_count);
// One entity from one record, its orders too; nothing for a null entity.
// The record is never changed.
void entity_restore_record(entity *e, const uint8_t *record);
