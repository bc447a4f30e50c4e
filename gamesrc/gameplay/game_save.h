#pragma once

// A level's state in the save image and in save files: every module's
// records written into a slot and read back, in slot order; the level
// stored when it is left, the save files written and loaded, the objects
// carried into the next level set up again, and the quick save. The image,
// its header, the file checks and the records every module shares are
// save_restore's; this is the part that calls each module.

#include <cstddef>
#include <cstdint>

struct object;
struct player;

// True while serialising for a level transition.
extern bool save_transition_flag;

// Start-up: the save screens' writer.
void gameplay_save_install();

// Game state 9: stores the level being left.
bool save_level_transition();
// Finds or appends the current level's slot and serialises the level there.
void save_store_current_level(uint8_t *image);
// Every module's records into a slot, and back, in slot order. The reader
// restores the craters and the level box first.
void save_level_serialize(uint8_t *slot);
void save_level_deserialize(const uint8_t *slot);

// Writes a save file; a bare name goes into the save directory. True when
// the file was written whole. The save's own name is "" unless given.
bool save_game_write(const char *file, player *p, const char *save_name = "");
// Restores the current level from a save file, or from the image for
// SAVE_AUTO_FILE; a save file also restores the player. False, with the
// image and the level as they were, when there is nothing to restore or the
// file is refused.
bool save_game_load(const char *file, player *p);
// Replaces the image with a save file's bytes and restores the current
// level from them (save_game_load after the file is read).
bool gameplay_save_game_load_bytes(const char *file, const uint8_t *data, size_t size, player *p);

// After the next level's chunks: each carried object is re-initialised by
// its type, or deleted; the list empties.
void save_reinit_carried_objects();

// Saves the running game into a save slot under a name (at most 31
// characters kept); false when nothing was written (no level, no player
// entity, a full disk), and the slot's old file is kept.
bool gameplay_save_to_slot(int slot, const char *name);
// Main loop, last: a pending quick save, else a pending quick load.
void save_do_pending_quick();
bool save_quicksave();

// What the save calls in the modules whose records lie in a slot: a null
// writer stores none, a null reader leaves the level as its file made it, a
// null carried-object re-init deletes the object and a null player part is
// neither written nor restored.
using save_writer = int (*)(uint8_t *block, int capacity);
using save_reader = void (*)(const uint8_t *block, int count);
using save_reinit = void (*)(object *o, const char *mesh_file);
struct game_save_parts {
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
