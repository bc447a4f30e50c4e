// The movers' records in a level's save slot: 96 little-endian bytes each,
// in list order, found again by uid.
#include "gamesrc/object/mover.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/net/net_wire.h"

#include <cmath>
#include <cstring>

namespace {

// The common object record comes first and has the uid in its first four bytes, where
// mover_restore looks for it. The mover's own fields fill bytes 60 to 95 without a gap, and unpack
// must read the same offsets.
void pack(mover *m, uint8_t *b) {
    std::memset(b, 0, MOVER_SAVE_RECORD_SIZE);
    obj_save_record rec;
    obj_save_pack(m, rec);
    std::memcpy(b, rec.bytes, OBJ_SAVE_RECORD_SIZE);
    save_put_float(b + 60, m->angle);
    b[64] = uint8_t(int8_t(m->from));
    b[65] = uint8_t(int8_t(m->target));
    // Only the low 16 bits are kept. MF_PLACE, the top bit, is lost here and comes back clear
    // after a restore.
    wire_put_u16(b + 66, uint16_t(m->mflags & 0xFFFFu));
    save_put_float(b + 68, m->segment_time);
    save_put_float(b + 72, m->spin_time);
    wire_put_u32(b + 76, uint32_t(save_pack_timestamp(m->pause_timer)));
    wire_put_u32(b + 80, uint32_t(obj_handle_to_uid(m->trigger)));
    save_put_float(b + 84, m->distance);
    save_put_float(b + 88, m->speed);
    wire_put_u32(b + 92, uint32_t(m->stop_at));
}

void unpack(mover *m, const uint8_t *b) {
    obj_save_record rec;
    std::memcpy(rec.bytes, b, OBJ_SAVE_RECORD_SIZE);
    obj_restore_unpack(m, rec);
    m->physics_info.goal_pos = m->physics_info.cur_pos;
    m->angle = save_get_float(b + 60);
    int from = int8_t(b[64]), target = int8_t(b[65]);
    // Saved indices are checked against the path as loaded now. With three keyframes, a saved from
    // of 5 becomes 0 and a saved target of 5 becomes -1, at rest.
    int count = m->keyframes.count;
    // A keyframe the path does not have: its first one, and no target.
    m->from = from >= 0 && from < count ? from : 0;
    m->target = target >= 0 && target < count ? target : -1;
    m->mflags = wire_get_u16(b + 66);
    m->segment_time = save_get_float(b + 68);
    m->spin_time = save_get_float(b + 72);
    save_unpack_timestamp(int32_t(wire_get_u32(b + 76)), m->pause_timer);
    // The record holds the trigger's uid, not its handle. The fixup is given the address of
    // m->trigger, so the mover must stay where it is until the fixups are resolved.
    save_add_handle_fixup(int32_t(wire_get_u32(b + 80)), &m->trigger);
    m->distance = save_get_float(b + 84);
    m->speed = save_get_float(b + 88);
    int32_t stop_at = int32_t(wire_get_u32(b + 92));
    m->stop_at = stop_at >= 0 && stop_at < count ? stop_at : -1;
}

} // namespace

int mover_save(uint8_t *block, int capacity) {
    if (capacity > MOVER_SAVE_MAX_RECORDS) capacity = MOVER_SAVE_MAX_RECORDS;
    int n = 0;
    for (object *o = obj_type_first(OBJ_MOVER); o && n < capacity; o = obj_type_next(o))
        pack(static_cast<mover *>(o), block + MOVER_SAVE_RECORD_SIZE * n++);
    return n;
}

// Records may come in a different order from the level's movers, as each is looked up by uid. The
// restored mark is set even when count is 0.
void mover_restore(const uint8_t *records, int count) {
    if (count < 0) count = 0;
    if (count > MOVER_SAVE_MAX_RECORDS) count = MOVER_SAVE_MAX_RECORDS;
    for (int i = 0; i < count; i++) {
        const uint8_t *b = records + i * MOVER_SAVE_RECORD_SIZE;
        // A record no mover of the level has is left alone.
        if (mover *m = mover_find_by_uid(int32_t(wire_get_u32(b)))) unpack(m, b);
    }
    mover_mark_restored(true);
}
