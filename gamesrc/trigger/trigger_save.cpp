// The triggers' records in a level's save slot: 36 little-endian bytes each,
// written in list order and found again by uid.
#include "g_solid/types.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/net/net_wire.h"
#include "ysdk/strings/str_util.h"

#include <cstring>

namespace {

// A save of this trigger of that level puts two lifts where the level's
// script would have left them.
constexpr int32_t LIFT_TRIGGER_UID = 12183;
constexpr const char *LIFT_LEVEL = "L19S3.zql";
constexpr int32_t LIFT_MOVER_UIDS[] = {9295, 9298};

// Offsets here and in unpack must agree. The position takes bytes 4 to 9, and bytes 10 and 11 stay
// zero from the memset.
void pack(const trigger *t, uint8_t *b) {
    std::memset(b, 0, TRIGGER_SAVE_RECORD_SIZE);
    wire_put_u32(b + 0, (uint32_t)t->uid);
    uint16_t pos[3] = {0, 0, 0};
    // Positions are packed relative to the level's solid; without one, zeros are stored and unpack
    // leaves the position alone.
    if (level.solid) save_pack_pos(level.solid, t->pos, pos);
    for (int i = 0; i < 3; i++)
        wire_put_u16(b + 4 + 2 * i, pos[i]);
    wire_put_u32(b + 12, (uint32_t)t->activation_count);
    save_put_float(b + 16, t->last_activation_time);
    wire_put_u32(b + 20, t->flags);
    // Stored as a uid, which unpack hands to a fixup to become a handle again.
    wire_put_u32(b + 24, (uint32_t)obj_handle_to_uid(t->delayed_activator));
    wire_put_u32(b + 28, (uint32_t)save_pack_timestamp(t->switch_return));
    wire_put_u32(b + 32, (uint32_t)save_pack_timestamp(t->inside_timestamp));
}

void unpack(trigger *t, const uint8_t *b) {
    if (level.solid) {
        uint16_t packed[3] = {wire_get_u16(b + 4), wire_get_u16(b + 6), wire_get_u16(b + 8)};
        vector p;
        save_unpack_pos(level.solid, packed, p);
        // The physics positions move along with the object's own, so no motion is left over
        // between the old place and the restored one.
        t->pos = t->physics_info.cur_pos = t->physics_info.goal_pos = p;
    }
    t->activation_count = (int32_t)wire_get_u32(b + 12);
    t->last_activation_time = save_get_float(b + 16);
    t->flags = wire_get_u32(b + 20);
    // Registers the field's address, so the trigger has to stay where it is until the fixup is
    // carried out.
    save_add_handle_fixup((int32_t)wire_get_u32(b + 24), &t->delayed_activator);
    save_unpack_timestamp((int32_t)wire_get_u32(b + 28), t->switch_return);
    save_unpack_timestamp((int32_t)wire_get_u32(b + 32), t->inside_timestamp);
}

// A linear search in which the first match wins; null means that the save holds no record of this
// uid.
const uint8_t *find_record(const uint8_t *records, int count, int32_t uid) {
    for (int i = 0; i < count; i++) {
        const uint8_t *b = records + i * TRIGGER_SAVE_RECORD_SIZE;
        if ((int32_t)wire_get_u32(b) == uid) return b;
    }
    return nullptr;
}

void place_lifts() {
    for (int32_t uid : LIFT_MOVER_UIDS) {
        object *m = obj_find_by_uid(uid);
        if (m && m->type == OBJ_MOVER) mover_set_object_at_keyframe(m, 1);
    }
}

} // namespace

// Returns the number of records written. The block must have room for capacity records; triggers
// beyond that are left out.
int trigger_save(uint8_t *block, int capacity) {
    int n = 0;
    for (object *o = obj_type_first(OBJ_TRIGGER); o && n < capacity; o = obj_type_next(o))
        pack(static_cast<trigger *>(o), block + TRIGGER_SAVE_RECORD_SIZE * n++);
    return n;
}

void trigger_restore(const uint8_t *records, int count, int capacity) {
    if (count < 0) count = 0;
    // Keeps find_record inside the block when the stored count is too large; a negative count acts
    // as an empty save.
    if (count > capacity) count = capacity;
    // A full block may have left triggers out: those keep their state.
    bool full = count >= capacity;
    // The next trigger is fetched first, so that flagging this one dead cannot disturb the walk.
    for (object *o = obj_type_first(OBJ_TRIGGER), *next; o; o = next) {
        next = obj_type_next(o);
        trigger *t = static_cast<trigger *>(o);
        if (const uint8_t *b = find_record(records, count, t->uid)) {
            unpack(t, b);
            continue;
        }
        // With a capacity of 10, ten records mean a missing trigger may just not have fitted, so
        // it stays. With nine, it was gone when the game was saved, so it is removed below.
        if (full) continue;
        // The lifts are moved only when their trigger is missing from the save, and before it is
        // flagged dead.
        if (t->uid == LIFT_TRIGGER_UID && str_icmp(level.current_file_name, LIFT_LEVEL) == 0)
            place_lifts();
        obj_flag_dead(t);
    }
}
