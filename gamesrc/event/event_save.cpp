/*
 * Turns the changing state of a level's events into fixed-size byte records and puts it back on
 * events freshly made from the level file. Five types go through a kind, which pairs a record size
 * with a pack and an unpack function; save_kind and restore_kind do the shared walk over the
 * registry, and the public functions only choose the kind. Other events with an action pending get
 * the bare generic record. Records are matched to events by uid, not by position. Activator and
 * source are stored as uids and return through fix-ups, so those handles are not ready when a
 * restore call returns.
 */
#include "gamesrc/event/event_save.h"

#include "gamesrc/event/event.h"
#include "gamesrc/event/event_types.h"
#include "gamesrc/object/obj_save.h"
#include "gamesrc/save_restore/save_bytes.h"
#include "gamesrc/save_restore/save_pack.h"
#include "ysdk/os/hook.h"

#include <cstring>

namespace {

// The five types with records of their own: their size, and how the extra
// fields after the generic part are written and applied.
struct kind {
    int type;
    // Whole record in bytes and the stride between records, generic part included: 24 leaves 4
    // bytes for the extra fields, 32 leaves 12.
    int size;
    // Gets the address just past the generic part, already zeroed by save_kind, so bytes it does
    // not set are stored as 0.
    void (*pack)(const event *e, uint8_t *extra);
    // Must read the same offsets that pack writes. It runs after the generic part has been
    // applied.
    void (*unpack)(event *e, const uint8_t *extra);
};

// Only count is stored; initial and global stay as the level file set them.
const kind goal_create = {EVENT_GOAL_CREATE, EVENT_SAVE_EXTENDED_SIZE,
                          [](const event *e, uint8_t *x) {
                              save_put32(
                                  x, uint32_t(static_cast<const event_goal_create *>(e)->count));
                          },
                          [](event *e, const uint8_t *x) {
                              static_cast<event_goal_create *>(e)->count = save_get_int(x);
                          }};

const kind alarm_siren = {
    EVENT_ALARM_SIREN, EVENT_SAVE_EXTENDED_SIZE,
    [](const event *e, uint8_t *x) { x[0] = static_cast<const event_alarm_siren *>(e)->sounding; },
    [](event *e, const uint8_t *x) { static_cast<event_alarm_siren *>(e)->sounding = x[0] != 0; }};

const kind when_dead = {
    EVENT_WHEN_DEAD, EVENT_SAVE_EXTENDED_SIZE,
    [](const event *e, uint8_t *x) { x[0] = static_cast<const event_when_dead *>(e)->fired; },
    [](event *e, const uint8_t *x) { static_cast<event_when_dead *>(e)->fired = x[0] != 0; }};

// Uses all 12 extra bytes: running in byte 0, three zero bytes, the timer at 4 and the count at 8.
// In the whole record these are offsets 20, 24 and 28.
const kind cyclic_timer = {EVENT_CYCLIC_TIMER, EVENT_SAVE_CYCLIC_TIMER_SIZE,
                           [](const event *e, uint8_t *x) {
                               auto *c = static_cast<const event_cyclic_timer *>(e);
                               x[0] = c->running;
                               save_put32(x + 4, uint32_t(save_pack_timestamp(c->interval_timer)));
                               save_put32(x + 8, uint32_t(c->fire_count));
                           },
                           [](event *e, const uint8_t *x) {
                               auto *c = static_cast<event_cyclic_timer *>(e);
                               c->running = x[0] != 0;
                               save_unpack_timestamp(save_get_int(x + 4), c->interval_timer);
                               c->fire_count = save_get_int(x + 8);
                           }};

// The time left is stored, not the duration, which comes from the level file.
const kind make_invulnerable = {
    EVENT_MAKE_INVULNERABLE, EVENT_SAVE_EXTENDED_SIZE,
    [](const event *e, uint8_t *x) {
        save_put32(x, uint32_t(save_pack_timestamp(
                          static_cast<const event_make_invulnerable *>(e)->invulnerable_timer)));
    },
    [](event *e, const uint8_t *x) {
        save_unpack_timestamp(save_get_int(x),
                              static_cast<event_make_invulnerable *>(e)->invulnerable_timer);
    }};

// Keeps event_save_generic from writing a second record for an event that one of the five kinds
// already covers. A new kind has to be added to this list as well.
bool has_own_record(int type) {
    for (const kind *k :
         {&goal_create, &alarm_siren, &when_dead, &cyclic_timer, &make_invulnerable})
        if (k->type == type) return true;
    return false;
}

// The block must hold capacity * k.size bytes. Records are packed without gaps: the third cyclic
// timer starts at byte 64, however many other events lie between. Once capacity is reached, later
// events get no record.
int save_kind(const kind &k, uint8_t *block, int capacity) {
    int n = 0;
    for (int i = 0; i < event_count() && n < capacity; i++) {
        const event *e = event_get(i);
        if (!e || e->type != k.type) continue;
        uint8_t *r = block + n++ * k.size;
        // The flag kinds set one byte of their four, so without this the rest would carry over
        // whatever the block held before.
        std::memset(r, 0, size_t(k.size));
        event_pack_generic(e, r);
        k.pack(e, r + EVENT_SAVE_GENERIC_SIZE);
    }
    return n;
}

// Every event of the type takes its record, or goes at the end of the frame.
void restore_kind(const kind &k, const uint8_t *block, int count) {
    for (int i = 0; i < event_count(); i++) {
        event *e = event_get(i);
        if (!e || e->type != k.type) continue;
        const uint8_t *found = nullptr;
        // The first record with the uid wins. With a count of 0 nothing is found, so every event
        // of the type is flagged dead.
        for (int r = 0; r < count && !found; r++)
            if (save_get_int(block + r * k.size) == e->uid) found = block + r * k.size;
        if (!found) {
            obj_flag_dead(e);
            continue;
        }
        event_unpack_generic(e, found);
        k.unpack(e, found + EVENT_SAVE_GENERIC_SIZE);
    }
}

} // namespace

void event_pack_generic(const event *e, uint8_t *r) {
    save_put32(r + 0, uint32_t(e->uid));
    // Two bytes hold the delay in 1/32 s: 2.5 s is stored as 80. The signed 16-bit range ends just
    // below 1024 s.
    save_put16(r + 4, uint16_t(save_pack_coord_x32(e->delay)));
    save_put16(r + 6, e->pending_on ? 1 : 0);
    save_put32(r + 8, uint32_t(save_pack_timestamp(e->delay_timer)));
    // Handles belong to the running level, so the uids are stored, which the reloaded level file
    // gives again.
    save_put32(r + 12, uint32_t(obj_handle_to_uid(e->activator_handle)));
    save_put32(r + 16, uint32_t(obj_handle_to_uid(e->source_handle)));
}

// The uid at offset 0 is not applied; callers have already used it to pick the event.
void event_unpack_generic(event *e, const uint8_t *r) {
    // The cast to int16_t brings the sign back: 0xFFE0 is read as -32, not 65504.
    e->delay = save_unpack_coord_x32(int16_t(save_get16(r + 4)));
    e->pending_on = save_get16(r + 6) != 0;
    save_unpack_timestamp(save_get_int(r + 8), e->delay_timer);
    // The fix-up receives the address of the field, so the handle is filled in through it rather
    // than here.
    save_add_handle_fixup(save_get_int(r + 12), &e->activator_handle);
    save_add_handle_fixup(save_get_int(r + 16), &e->source_handle);
}

int event_save_goal_create(uint8_t *block, int capacity) {
    return save_kind(goal_create, block, capacity);
}
int event_save_alarm_siren(uint8_t *block, int capacity) {
    return save_kind(alarm_siren, block, capacity);
}
int event_save_when_dead(uint8_t *block, int capacity) {
    return save_kind(when_dead, block, capacity);
}
int event_save_cyclic_timer(uint8_t *block, int capacity) {
    return save_kind(cyclic_timer, block, capacity);
}
int event_save_make_invulnerable(uint8_t *block, int capacity) {
    return save_kind(make_invulnerable, block, capacity);
}

// Here and in the four calls below, call only with a block from a save: an empty one removes all
// events of the type.
void event_restore_goal_create(const uint8_t *block, int count) {
    restore_kind(goal_create, block, count);
}
void event_restore_alarm_siren(const uint8_t *block, int count) {
    restore_kind(alarm_siren, block, count);
}
void event_restore_when_dead(const uint8_t *block, int count) {
    restore_kind(when_dead, block, count);
}
void event_restore_cyclic_timer(const uint8_t *block, int count) {
    restore_kind(cyclic_timer, block, count);
}
void event_restore_make_invulnerable(const uint8_t *block, int count) {
    restore_kind(make_invulnerable, block, count);
}

int event_save_generic(uint8_t *block, int capacity) {
    int n = 0;
    for (int i = 0; i < event_count() && n < capacity; i++) {
        const event *e = event_get(i);
        // A negative timer value means no action is pending. A pending action of the five kinds
        // travels in their own record.
        if (!e || has_own_record(e->type) || e->delay_timer.value < 0) continue;
        // No clearing is needed first, since the six generic fields fill all 20 bytes.
        event_pack_generic(e, block + n++ * EVENT_SAVE_GENERIC_SIZE);
    }
    return n;
}

void event_restore_generic(const uint8_t *block, int count) {
    // The loop runs over records, not events, so an event without a record is never touched, and a
    // record whose uid is gone is passed over.
    for (int r = 0; r < count; r++) {
        const uint8_t *rec = block + r * EVENT_SAVE_GENERIC_SIZE;
        int32_t uid = save_get_int(rec);
        for (int i = 0; i < event_count(); i++) {
            event *e = event_get(i);
            if (e && e->uid == uid) {
                event_unpack_generic(e, rec);
                break;
            }
        }
    }
}

int event_save_goal_names(uint8_t *block, int capacity) {
    int n = 0;
    for (int i = 0; i < event_goal_count() && n < capacity; i++) {
        const event_goal *g = event_goal_get(i);
        // 15 characters and the ending zero fill the 16-byte field. A longer name is skipped
        // before n grows, so it leaves no gap in the block.
        if (std::strlen(g->name.c_str()) >= size_t(EVENT_SAVE_GOAL_NAME_SIZE)) continue;
        uint8_t *r = block + n++ * EVENT_SAVE_GOAL_SIZE;
        save_put_text(r, g->name.c_str(), EVENT_SAVE_GOAL_NAME_SIZE);
        save_put32(r + EVENT_SAVE_GOAL_NAME_SIZE, uint32_t(g->current));
    }
    return n;
}

void event_restore_goal_names(const uint8_t *block, int count) {
    for (int r = 0; r < count; r++) {
        const uint8_t *rec = block + r * EVENT_SAVE_GOAL_SIZE;
        // At most 15 characters are taken from the record, so a name field without an ending zero
        // cannot run into the value behind it.
        char name[EVENT_SAVE_GOAL_NAME_SIZE + 1];
        save_get_text(rec, EVENT_SAVE_GOAL_NAME_SIZE - 1, name);
        int32_t value = save_get_int(rec + EVENT_SAVE_GOAL_NAME_SIZE);
        // Only the current value of a goal already there changes.
        if (event_goal *g = event_goal_find(name))
            g->current = value;
        else
            event_goal_add(name, 0, value);
    }
}

int event_save_deleted_uids(uint8_t *block, int capacity) {
    const varray<int32_t> &uids = event_deleted_uids();
    // With 300 uids and room for 200, the first 200 are written.
    int n = uids.count < capacity ? uids.count : capacity;
    for (int i = 0; i < n; i++)
        save_put32(block + 4 * i, uint32_t(uids.data[i]));
    return n;
}

void event_restore_deleted_uids(const uint8_t *block, int count) {
    // A uid that no object in the fresh level has is passed over.
    for (int i = 0; i < count; i++)
        if (object *o = obj_find_by_uid(save_get_int(block + 4 * i))) obj_delete(o);
}
