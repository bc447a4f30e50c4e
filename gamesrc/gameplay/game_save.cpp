/*
 * Moves the current level's state between the running game and a slot of the save image, walking
 * one table of blocks for both directions. Saving claims a slot by the level's name and writes its
 * head and records, either into the live image when a level is left or into a copy that becomes a
 * save file. Loading finds the slot, puts back craters and level box, reads the records, then
 * resolves the handles between them; a save file can also restore the player and the header's
 * clocks. The transition flag must be set before serialising, which reads it.
 */
#include "gamesrc/gameplay/game_save.h"

#include "g_solid/solid.h"
#include "gamesrc/clutter/clutter.h"
#include "gamesrc/effects/bolt_emitter.h"
#include "gamesrc/effects/glass.h"
#include "gamesrc/entity/blood.h"
#include "gamesrc/ai/ai_restore.h"
#include "gamesrc/entity/entity_save.h"
#include "gamesrc/event/event_save.h"
#include "gamesrc/gamewide/game.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/gamewide/local_players.h"
#include "gamesrc/interface/save_files.h"
#include "gamesrc/interface/saveload.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/level/level_regions.h"
#include "gamesrc/entity/corpse.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/object/object.h"
#include "gamesrc/player/player_save.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_restore.h"
#include "gamesrc/trigger/trigger.h"
#include "gamesrc/weapon/weapon_save.h"
#include "ysdk/os/hook.h"
#include "ysdk/os/stand_in.h"
#include "ysdk/strings/str_util.h"
#include "ysdk/timer/timestamp.h"

#include <cstring>
#include <vector>

bool save_transition_flag = false;

namespace {

constexpr int SAVE_PATH_SIZE = 256;

// The initialisers are positional, so they must follow the field order of game_save_parts exactly.
// Two writer and reader pairs swapped by mistake would still compile, as their types are the same,
// and each module would then get the other's records.
constexpr game_save_parts modules = {
    event_save_goal_create,
    event_restore_goal_create,
    event_save_alarm_siren,
    event_restore_alarm_siren,
    event_save_when_dead,
    event_restore_when_dead,
    event_save_cyclic_timer,
    event_restore_cyclic_timer,
    event_save_make_invulnerable,
    event_restore_make_invulnerable,
    event_save_generic,
    event_restore_generic,
    event_save_goal_names,
    event_restore_goal_names,
    event_save_deleted_uids,
    event_restore_deleted_uids,
    bolt_emitter_save,
    bolt_emitter_restore,
    entity_save_all,
    entity_restore_all,
    item_save_all,
    item_restore_all,
    clutter_save,
    clutter_restore,
    trigger_save,
    trigger_restore_saved,
    mover_save,
    mover_restore,
    level_save_regions,
    level_restore_regions,
    weapon_save_all,
    weapon_restore_all,
    blood_save,
    blood_restore,
    corpse_save,
    corpse_restore,
    glass_save_broken,
    glass_restore_broken,
    trigger_apply_auto_restore_rule,
    entity_reload_mesh,
    item_restore_mesh,
    weapon_reinit_carried,
    clutter_reinit_carried,
    corpse_reinit_carried,
    player_save_part,
    player_restore_part,
};
STAND_IN(game_save_parts, const game_save_parts);

// Entries of this table may be null, so a caller tests the pointer it gets before calling through
// it.
const game_save_parts *parts() {
    return STAND_IN_OR(game_save_parts, &modules);
}

// Entities fill two blocks: their records and the uids of those kept by
// uid alone.
void save_entities(uint8_t *slot) {
    if (!parts()->entity_save) return;
    const save_block_layout &e = save_blocks[SAVE_BLOCK_ENTITIES];
    const save_block_layout &u = save_blocks[SAVE_BLOCK_KEPT_ENTITY_UIDS];
    int uids = 0;
    // One call fills both blocks: the return value counts the records, and the uid count comes
    // back through the pointer. It starts at 0, so a writer that leaves it alone stores an empty
    // uid block.
    int n = parts()->entity_save(slot + e.offset, e.capacity, slot + u.offset, u.capacity, &uids);
    save_set_block_count(slot, SAVE_BLOCK_ENTITIES, n);
    save_set_block_count(slot, SAVE_BLOCK_KEPT_ENTITY_UIDS, uids);
}

void restore_entities(const uint8_t *slot) {
    if (!parts()->entity_restore) return;
    parts()->entity_restore(slot + save_blocks[SAVE_BLOCK_ENTITIES].offset,
                            save_block_count(slot, SAVE_BLOCK_ENTITIES),
                            slot + save_blocks[SAVE_BLOCK_KEPT_ENTITY_UIDS].offset,
                            save_block_count(slot, SAVE_BLOCK_KEPT_ENTITY_UIDS));
}

// A null writer still sets the count, to 0, so a reused slot cannot hand back records left from an
// earlier store of the same block.
void write_block(uint8_t *slot, int id, save_writer w) {
    save_set_block_count(slot, id,
                         w ? w(slot + save_blocks[id].offset, save_blocks[id].capacity) : 0);
}

// The reader gets the stored count, not the capacity, and is called for a count of 0 too, so it
// must accept an empty block.
void read_block(const uint8_t *slot, int id, save_reader r) {
    if (r) r(slot + save_blocks[id].offset, save_block_count(slot, id));
}

// The saved decals go on the level's own solid.
void restore_decals(const uint8_t *block, int count) {
    save_read_decals(block, count, level.solid);
}

// What a slot holds, in the order it is written and read: a module's
// records, or the save image's own. The craters are written with the
// level box after them, and restored before all the rest.
struct slot_part {
    // The module functions are pointers to members, looked up in parts() at each use. An own
    // function wins when it is set. Except for the entities row, which has its own path, a row
    // needs one of the two writers, because a null member pointer must not be followed.
    int block;
    save_writer game_save_parts::*writer;
    save_reader game_save_parts::*reader;
    save_writer own_writer;
    save_reader own_reader;
};

using P = game_save_parts;
// For example, the items row makes save_level_serialize call parts()->item_save and store the
// count it returns; save_level_deserialize later passes that count to parts()->item_restore. A new
// block needs its row here, or it is neither written nor read.
const slot_part slot_order[] = {
    {SAVE_BLOCK_GOAL_CREATE, &P::event_save_goal_create, &P::event_restore_goal_create, nullptr,
     nullptr},
    {SAVE_BLOCK_ALARM_SIREN, &P::event_save_alarm_siren, &P::event_restore_alarm_siren, nullptr,
     nullptr},
    {SAVE_BLOCK_WHEN_DEAD, &P::event_save_when_dead, &P::event_restore_when_dead, nullptr, nullptr},
    {SAVE_BLOCK_CYCLIC_TIMER, &P::event_save_cyclic_timer, &P::event_restore_cyclic_timer, nullptr,
     nullptr},
    {SAVE_BLOCK_MAKE_INVULNERABLE, &P::event_save_make_invulnerable,
     &P::event_restore_make_invulnerable, nullptr, nullptr},
    {SAVE_BLOCK_EVENTS, &P::event_save_generic, &P::event_restore_generic, nullptr, nullptr},
    {SAVE_BLOCK_GOAL_NAMES, &P::event_save_goal_names, &P::event_restore_goal_names, nullptr,
     nullptr},
    {SAVE_BLOCK_DELETED_EVENTS, &P::event_save_deleted_uids, &P::event_restore_deleted_uids,
     nullptr, nullptr},
    {SAVE_BLOCK_BOLT_EMITTERS, &P::bolt_emitter_save, &P::bolt_emitter_restore, nullptr, nullptr},
    {SAVE_BLOCK_ENTITIES, nullptr, nullptr, nullptr, nullptr},
    {SAVE_BLOCK_ITEMS, &P::item_save, &P::item_restore, nullptr, nullptr},
    {SAVE_BLOCK_CLUTTER, &P::clutter_save, &P::clutter_restore, nullptr, nullptr},
    {SAVE_BLOCK_TRIGGERS, &P::trigger_save, &P::trigger_restore, nullptr, nullptr},
    {SAVE_BLOCK_MOVERS, &P::mover_save, &P::mover_restore, nullptr, nullptr},
    {SAVE_BLOCK_REGIONS, &P::region_save, &P::region_restore, nullptr, nullptr},
    {SAVE_BLOCK_DECALS, nullptr, nullptr, save_write_decals, restore_decals},
    {SAVE_BLOCK_WEAPONS, &P::weapon_obj_save, &P::weapon_obj_restore, nullptr, nullptr},
    {SAVE_BLOCK_BLOOD_SPLATS, &P::blood_splat_save, &P::blood_splat_restore, nullptr, nullptr},
    {SAVE_BLOCK_CORPSES, &P::corpse_save, &P::corpse_restore, nullptr, nullptr},
    {SAVE_BLOCK_CRATERS, nullptr, nullptr, save_write_craters, nullptr},
    {SAVE_BLOCK_GLASS, &P::glass_save_broken, &P::glass_restore_broken, nullptr, nullptr},
};

// A slot's head and every module's records.
void fill_slot(uint8_t *slot) {
    save_slot_begin(slot, level.current_file_name, level.level_time);
    save_level_serialize(slot);
}

// The whole restore of the current level from an image and one slot; a
// file is named for its refusal.
bool restore_level(const uint8_t *header, const uint8_t *slot, const char *file, player *p) {
    // A null file means the slot comes from the live image; the player, play time, countdown and
    // difficulty are then left as they are.
    const bool from_file = file != nullptr;
    // Each way out of this function must unpause again, the failing one included.
    timestamp_pause();
    // This has to happen here because save_level_deserialize passes over the crater block.
    save_read_craters(slot + save_blocks[SAVE_BLOCK_CRATERS].offset,
                      save_block_count(slot, SAVE_BLOCK_CRATERS));
    if (level.solid) save_get_level_box(slot, level.solid->bbox_min, level.solid->bbox_max);
    save_level_deserialize(slot);
    // Handles are resolved only once every block is read, since a record may refer to an object
    // whose own block comes later.
    save_resolve_handle_fixups();
    if (from_file && gameseq_get_state() != GS_LEVEL_TRANSITION) {
        const uint8_t *records = slot + save_blocks[SAVE_BLOCK_ENTITIES].offset;
        const uint8_t *mine = nullptr;
        // Records lie back to back and begin with their uid, so record 2 starts at twice
        // record_size. The search stops at the first match; without one, mine stays null and the
        // player's restore has to cope with that.
        for (int i = 0; i < save_block_count(slot, SAVE_BLOCK_ENTITIES) && !mine; i++) {
            const uint8_t *r = records + i * save_blocks[SAVE_BLOCK_ENTITIES].record_size;
            if (save_get_int(r) == UID_LOCAL_PLAYER) mine = r;
        }
        // With no player_restore in the table this step counts as done and the clocks below are
        // still restored.
        if (parts()->player_restore && !parts()->player_restore(p, header + SAVE_H_PLAYER, mine)) {
            timestamp_unpause();
            save_image_clear();
            interface_save_refuse(file, "the player cannot be put back where it was saved");
            return false;
        }
        // The player's restore adds fix-ups of its own.
        save_resolve_handle_fixups();
        level.play_time = save_get_float(header + SAVE_H_GAME_TIME);
        level.countdown = save_get_float(header + SAVE_H_COUNTDOWN);
        game_set_difficulty(header[SAVE_H_PLAYER + SAVE_PLAYER_DIFFICULTY]);
    }
    // Comes after both fix-up passes, so the triggers look at their links when the restored
    // handles have been resolved.
    if (parts()->trigger_relink_doors) parts()->trigger_relink_doors();
    timestamp_unpause();
    return true;
}

// Null means either a type that is not listed or an empty table entry; save_reinit_carried_objects
// treats both alike and marks the object dead.
save_reinit reinit_of(int type) {
    switch (type) {
    case OBJ_ENTITY:
        return parts()->entity_reinit_carried;
    case OBJ_ITEM:
        return parts()->item_reinit_carried;
    case OBJ_WEAPON:
        return parts()->weapon_reinit_carried;
    case OBJ_CLUTTER:
        return parts()->clutter_reinit_carried;
    case OBJ_CORPSE:
        return parts()->corpse_reinit_carried;
    default:
        return nullptr;
    }
}

} // namespace

void gameplay_save_install() {
    HOOK_PTR(saveload_write_slot, gameplay_save_to_slot);
}

// ---- the level's slot

bool save_level_transition() {
    // Set before the store because save_level_serialize tests it. It stays true afterwards, until
    // save_game_write clears it.
    save_transition_flag = true;
    save_image_make_room(save_image_data(), level.current_file_name);
    save_store_current_level(save_image_data());
    return true;
}

// Writes nothing when no slot can be claimed, so callers make room in the image first.
void save_store_current_level(uint8_t *img) {
    int i = save_claim_slot(img, level.current_file_name);
    if (i < 0) return;
    save_put_float(img + SAVE_H_COUNTDOWN, level.countdown);
    std::memset(img + SAVE_H_RESERVED, 0, SAVE_H_RESERVED_SIZE);
    fill_slot(save_slot_at(img, i));
}

void save_level_serialize(uint8_t *slot) {
    for (const slot_part &p : slot_order) {
        if (p.block == SAVE_BLOCK_ENTITIES) {
            save_entities(slot);
            continue;
        }
        save_writer w = p.own_writer ? p.own_writer : parts()->*p.writer;
        // A level transition keeps no goal names.
        if (p.block == SAVE_BLOCK_GOAL_NAMES && save_transition_flag) w = nullptr;
        write_block(slot, p.block, w);
        // The box is written only when there is a solid, the same test restore_level makes before
        // reading it.
        if (p.block == SAVE_BLOCK_CRATERS && level.solid) save_put_level_box(slot, *level.solid);
    }
}

void save_level_deserialize(const uint8_t *slot) {
    // The readers below add fix-ups, so any left from an earlier restore must go first, or they
    // would be resolved along with the new ones.
    obj_save_clear_handle_fixups();
    for (const slot_part &p : slot_order) {
        if (p.block == SAVE_BLOCK_ENTITIES)
            restore_entities(slot);
        else if (p.block != SAVE_BLOCK_CRATERS)
            read_block(slot, p.block, p.own_reader ? p.own_reader : parts()->*p.reader);
    }
    // Set after the loop, so the readers run before the saved level time is put in place.
    level.level_time = save_get_float(slot + SAVE_S_LEVEL_TIME);
}

// ---- save files

bool save_game_write(const char *file, player *p, const char *save_name) {
    // A transition earlier in the game leaves this true, and the goal names would then be missing
    // from the file.
    save_transition_flag = false;
    char path[SAVE_PATH_SIZE];
    if (!file || !save_build_path(file, path, sizeof path) || !level.solid) return false;
    // The player's part comes first: without an entity nothing is saved.
    uint8_t part[SAVE_PLAYER_PART_SIZE] = {};
    // With no player_write in the table the part stays all zero and the save goes on.
    if (parts()->player_write && !parts()->player_write(p, part)) return false;

    uint8_t *image = save_image_data();
    save_image_make_room(image, level.current_file_name);

    // The file is the image with its header and the current level's slot
    // brought up to date; the image itself keeps only the drop above.
    std::vector<uint8_t> file_bytes(image, image + SAVE_IMAGE_SIZE);
    uint8_t *out = file_bytes.data();
    std::memcpy(out + SAVE_H_PLAYER, part, sizeof part);
    // Must follow the copy of the player part, which covers this byte too and would overwrite it.
    out[SAVE_H_PLAYER + SAVE_PLAYER_DIFFICULTY] = uint8_t(game_get_difficulty());
    // The claim is made in the copy, so a failure here or in writing the file leaves no
    // half-updated slot in the live image.
    int i = save_claim_slot(out, level.current_file_name);
    if (i < 0) return false;
    save_put_text(out + SAVE_H_TITLE, level.title, SAVE_TITLE_SIZE);
    save_put_float(out + SAVE_H_GAME_TIME, level.play_time);
    save_put_float(out + SAVE_H_COUNTDOWN, level.countdown);
    save_put_text(out + SAVE_H_SAVE_NAME, save_name, SAVE_SAVE_NAME_SIZE);
    std::memset(out + SAVE_H_RESERVED, 0, SAVE_H_RESERVED_SIZE);
    fill_slot(save_slot_at(out, i));
    return interface_save_put_file(path, out, file_bytes.size());
}

bool save_game_load(const char *file, player *p) {
    if (!file || !level.solid) return false;
    // The name is compared without regard to case, and no file is read for it.
    if (str_icmp(file, SAVE_AUTO_FILE) == 0) {
        uint8_t *image = save_image_data();
        int i = save_find_slot(image, level.current_file_name);
        if (i < 0) return false;
        return restore_level(image, save_slot_at(image, i), nullptr, p);
    }
    char path[SAVE_PATH_SIZE];
    std::vector<uint8_t> data;
    if (!save_build_path(file, path, sizeof path) || !save_read_file(path, data)) {
        save_say_unreadable(file);
        return false;
    }
    return gameplay_save_game_load_bytes(path, data.data(), data.size(), p);
}

bool gameplay_save_game_load_bytes(const char *file, const uint8_t *data, size_t size, player *p) {
    const char *why = "";
    if (!data || !save_bytes_validate(data, size, &why)) {
        interface_save_refuse(file, why);
        return false;
    }
    std::vector<uint8_t> loaded(data, data + size);
    // Settling works on a private copy: the caller's bytes are const, and the live image must stay
    // untouched until the level's slot has been found.
    save_settle(loaded.data());
    int i = save_find_slot(loaded.data(), level.current_file_name);
    if (i < 0) {
        interface_save_refuse(file, "it holds no saved state of this level");
        return false;
    }
    std::memcpy(save_image_data(), loaded.data(), SAVE_IMAGE_SIZE);
    // The slot is restored from a copy of its own, while the header fields are read from the image
    // just replaced.
    std::vector<uint8_t> slot(save_slot_at(loaded.data(), i),
                              save_slot_at(loaded.data(), i) + SAVE_SLOT_SIZE);
    return restore_level(save_image_data(), slot.data(), file, p);
}

// ---- carried objects

void save_reinit_carried_objects() {
    const char *mesh = nullptr;
    for (int i = 0; i < obj_save_carried_count(); i++) {
        object *o = obj_save_carried_object(i, &mesh);
        // An empty entry is skipped; the list itself is cleared only after the loop, so the
        // indices hold while it runs.
        if (!o) continue;
        if (save_reinit reinit = reinit_of(o->type))
            reinit(o, mesh);
        else
            obj_flag_dead(o);
    }
    obj_save_carried_clear();
}

// ---- slots and the quick save

bool gameplay_save_to_slot(int slot, const char *name) {
    char path[SAVE_PATH_SIZE];
    // When no path can be built for the slot, the write is not attempted and the result is false.
    return save_slot_path(slot, path, sizeof path) && save_game_write(path, local_player, name);
}

void save_do_pending_quick() {
    // Handles one request a call and drops the result, so a quick save that fails is not tried
    // again from here.
    switch (save_take_quick_request()) {
    case SAVE_QUICK_SAVE:
        save_quicksave();
        break;
    case SAVE_QUICK_LOAD:
        save_quickload();
        break;
    default:
        break;
    }
}

bool save_quicksave() {
    return gameplay_save_to_slot(SAVE_QUICK_SLOT, "");
}
