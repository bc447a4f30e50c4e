// The level slot's clutter records (24 bytes, little-endian): uid, skin
// index, hidden, packed position, kill timer, kill sound, emitter-life timer.
#include "gamesrc/clutter/clutter.h"

#include "gamesrc/effects/glare.h"
#include "gamesrc/gamewide/gameseq.h"
#include "gamesrc/level/level.h"
#include "gamesrc/object/obj_frame.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_pack.h"

namespace {

// Packs level clutter into fixed-size byte records and applies them to the clutter the level has
// already created. The two sides meet on the uid, not on list order: saving writes one record for
// a non-persistent prop, and restoring looks a prop up by its uid. A prop without a record is
// flagged dead, so absence from the slot is how a destroyed prop stays destroyed.
enum : int {
    REC_UID = 0,
    REC_SKIN = 4,
    REC_HIDDEN = 5,
    REC_POS = 6,
    REC_KILL_TIMER = 12,
    REC_KILL_SOUND = 16,
    REC_EMITTER_TIMER = 20,
};
// A saved place this close to the current one leaves the current one.
constexpr float SAME_PLACE_SQ = 0.0001f;

// Linear scan; with duplicate uids the first record wins, and null means that none matched.
const uint8_t *record_of(const uint8_t *records, int count, int32_t uid) {
    for (int i = 0; i < count; i++) {
        const uint8_t *r = records + i * CLUTTER_SAVE_RECORD_SIZE;
        if (save_get_int(r + REC_UID) == uid) return r;
    }
    return nullptr;
}

void restore_one(clutter *c, const uint8_t *r) {
    uint16_t packed[3];
    for (int k = 0; k < 3; k++)
        packed[k] = save_get16(r + REC_POS + 2 * k);
    vector pos;
    save_unpack_pos(level.solid, packed, pos);
    // Packing to 16 bits loses precision, so an unmoved prop would shift slightly on loading. A
    // squared distance under 0.0001, that is under 0.01 units, keeps the exact position.
    if (vector_distance_squared(pos, c->pos) < SAME_PLACE_SQ) pos = c->pos;
    obj_set_pos(c, pos);
    c->last_pos = pos;
    // The room follows from the position, so this comes after the move.
    obj_update_room(c);
    save_unpack_timestamp(save_get_int(r + REC_KILL_TIMER), c->kill_timer);
    c->kill_sound = save_get_int(r + REC_KILL_SOUND);
    save_unpack_timestamp(save_get_int(r + REC_EMITTER_TIMER), c->emitter_life_timer);
    // The index only: the textures stay as the level made them.
    c->skin = int8_t(r[REC_SKIN]);
    if (r[REC_HIDDEN]) obj_hide(c);
}

} // namespace

int clutter_save(uint8_t *records, int capacity) {
    int n = 0;
    for (object *o = obj_type_first(OBJ_CLUTTER); o && n < capacity; o = obj_type_next(o)) {
        if (o->flags & OF_PERSISTENT) continue;
        const clutter *c = static_cast<clutter *>(o);
        uint8_t *r = records + n * CLUTTER_SAVE_RECORD_SIZE;
        save_put32(r + REC_UID, uint32_t(c->uid));
        // The byte keeps the sign: -1 is stored as 255 and read back through int8_t as -1.
        r[REC_SKIN] = uint8_t(c->skin);
        r[REC_HIDDEN] = (c->flags & OF_HIDDEN) ? 1 : 0;
        uint16_t packed[3];
        save_pack_pos(level.solid, c->pos, packed);
        for (int k = 0; k < 3; k++)
            save_put16(r + REC_POS + 2 * k, packed[k]);
        save_put32(r + REC_KILL_TIMER, uint32_t(save_pack_timestamp(c->kill_timer)));
        save_put32(r + REC_KILL_SOUND, uint32_t(c->kill_sound));
        save_put32(r + REC_EMITTER_TIMER, uint32_t(save_pack_timestamp(c->emitter_life_timer)));
        n++;
    }
    return n;
}

void clutter_restore(const uint8_t *records, int count) {
    const bool transition = gameseq_get_state() == GS_LEVEL_TRANSITION;
    for (object *o = obj_type_first(OBJ_CLUTTER); o; o = obj_type_next(o)) {
        // The save leaves persistent props out, so in a transition a missing record must not kill
        // them.
        if (transition && (o->flags & OF_PERSISTENT)) continue;
        const uint8_t *r = records && count > 0 ? record_of(records, count, o->uid) : nullptr;
        if (r)
            restore_one(static_cast<clutter *>(o), r);
        else
            o->flags |= OF_DEAD;
    }
}
