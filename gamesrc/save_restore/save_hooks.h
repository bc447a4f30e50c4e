#pragma once

// What the save image asks of the modules whose records lie in a level slot,
// and of the player. Each module fills its members in its install call
// (gamesrc/zq/zq_seams.cpp lists them and the modules still awaited).
//
// A writer is given its block and how many records it holds, writes at most
// that many and returns how many it wrote; a null writer stores none. A
// reader gets its block and the stored count, already cut to the block's
// capacity; a null reader leaves the level as its file made it. Handles in
// records go back through save_add_handle_fixup (save_pack.h).

#include <cstdint>

struct object;
struct player;

using save_writer = int (*)(uint8_t *block, int capacity);
using save_reader = void (*)(const uint8_t *block, int count);
// Re-initialises an object carried into the next level, with its mesh.
using save_reinit = void (*)(object *o, const char *mesh_file);

struct save_hooks {
    // Events: five kinds with state of their own, then every other event
    // with a delayed action pending, the goal names (not for a level
    // transition) and the uids of the events deleted so far.
    save_writer event_save_goal_create;
    save_reader event_restore_goal_create;
    save_writer event_save_alarm_siren;
    save_reader event_restore_alarm_siren;
    save_writer event_save_when_dead;
    save_reader event_restore_when_dead;
    save_writer event_save_cyclic_timer;
    save_reader event_restore_cyclic_timer;
    save_writer event_save_make_invulnerable;
    save_reader event_restore_make_invulnerable;
    save_writer event_save_generic;
    save_reader event_restore_generic;
    save_writer event_save_goal_names;
    save_reader event_restore_goal_names;
    save_writer event_save_deleted_uids;
    save_reader event_restore_deleted_uids;

    save_writer bolt_emitter_save;
    save_reader bolt_emitter_restore;
    // Entities, and the uids of those kept by uid only (a second block).
    int (*entity_save)(uint8_t *records, int capacity, uint8_t *uids, int uid_capacity,
                       int *uid_count);
    void (*entity_restore)(const uint8_t *records, int count, const uint8_t *uids, int uid_count);
    save_writer item_save;
    save_reader item_restore;
    save_writer clutter_save;
    save_reader clutter_restore;
    save_writer trigger_save;
    save_reader trigger_restore;
    save_writer mover_save;
    save_reader mover_restore;
    save_writer region_save;
    save_reader region_restore;
    save_writer weapon_obj_save;
    save_reader weapon_obj_restore;
    save_writer blood_splat_save;
    save_reader blood_splat_restore;
    save_writer corpse_save;
    save_reader corpse_restore;
    save_writer glass_save_broken;
    save_reader glass_restore_broken;
    // After a restore: triggers look at their links to doors again.
    void (*trigger_relink_doors)();

    // Objects carried into the next level, by type.
    save_reinit entity_reinit_carried;
    save_reinit item_reinit_carried;
    save_reinit weapon_reinit_carried;
    save_reinit clutter_reinit_carried;
    save_reinit corpse_reinit_carried;

    // The player part of a save file (SAVE_PLAYER_PART_SIZE bytes): written
    // for a save file (false: the player has no entity, nothing is saved),
    // and restored from it with the entity record of uid -999 (null when
    // the slot holds none); false fails the load.
    bool (*player_write)(player *p, uint8_t *part);
    bool (*player_restore)(player *p, const uint8_t *part, const uint8_t *entity_record);
};
extern save_hooks save_hook;
