// The level's trigger chunk (0x60000): one record per trigger, each field
// from the file version that holds it.
#include "gamesrc/event/script_read.h"
#include "gamesrc/event/event.h"
#include "gamesrc/event/level_uid.h"
#include "gamesrc/item/item.h"
#include "gamesrc/level/level.h"
#include "gamesrc/trigger/trigger.h"
#include "ysdk/yfile/yfile_stream.h"

#include <cmath>

namespace {

// uid, an empty name, the dropped byte, shape, reset time, max activations,
// two flag bytes and a link count: no record is shorter.
constexpr int MIN_RECORD_BYTES = 25;

// A required clutter uid that named nothing at load: the trigger never works.
constexpr int32_t MISSING_HANDLE = -2;

// Holds one record's link uids from the moment they are read until the trigger exists to take
// them. The vector is shared by the records, so its contents mean something only inside one
// read_record call.
std::vector<int32_t> scratch_links;

// Reads the whole record before creating anything, so a broken one leaves no half-filled trigger
// behind. The reads follow the file's layout: a field whose value is dropped must still be
// consumed, or every later field shifts.
bool read_record(yfile_stream &s, int index) {
    trigger_create_info info;
    int32_t uid = yrec_int(s);
    script_string name = script_read_string(s);
    if (yrec_version(s) <= 64) yrec_skip_string(s);
    yrec_bool(s, 0, true);
    info.shape = yrec_int(s);
    if (yrec_version(s) >= 134) {
        info.reset_time = event_seconds_to_ms(yrec_float(s), 0.0f);
    } else {
        int32_t ms = yrec_int(s);
        // Older files hold milliseconds, capped here just below TIMESTAMP_HALF; newer ones hold
        // seconds.
        info.reset_time = ms < TIMESTAMP_HALF ? ms : TIMESTAMP_HALF - 1;
    }
    info.max_activations = yrec_int(s);
    uint32_t flags = 0;
    if (yrec_bool(s, 0, true)) flags |= TRIGGER_USE_KEY;
    script_string key = script_read_string(s, 103);
    if (yrec_bool(s, 0, true)) flags |= TRIGGER_WEAPON;
    // The number is the first file version with the field and the last argument stands in before
    // it: a version 43 file gets mode 0.
    info.activation_mode = yrec_u8(s, 44, 0);
    if (yrec_bool(s, 47, false)) flags |= TRIGGER_USE_LINKED;
    if (yrec_bool(s, 59, false)) flags |= TRIGGER_AUTO;
    if (yrec_bool(s, 162, false)) flags |= TRIGGER_VEHICLE_RIDER;
    // Rejected here because the shape decides which fields come next.
    if (info.shape < 0)
        return yrec_fail("trigger %d (uid %d): Unrecognized trigger type in trigger_create", index,
                         uid);
    if (info.shape == TRIGGER_SPHERE) {
        info.pos = yrec_vec(s);
        info.radius = yrec_float(s);
    } else if (info.shape == TRIGGER_BOX) {
        info.pos = yrec_vec(s);
        info.orient = yrec_matrix(s);
        // The file stores the sizes in the order y, x, z.
        info.box_size.y = yrec_float(s);
        info.box_size.x = yrec_float(s);
        info.box_size.z = yrec_float(s);
        info.one_way = yrec_u8(s, 109, 0);
        if (info.one_way) flags |= TRIGGER_ONE_WAY;
    }
    info.elevator_room_id = yrec_int(s, 104, -1);
    info.attachment = yrec_int(s, 165, -1);
    info.required_clutter = yrec_int(s, 166, -1);
    bool starts_disabled = yrec_bool(s, 116, false);
    info.switch_return_time = yrec_float(s, 119, 0.0f);
    info.inside_time = yrec_float(s, 126, 0.0f);
    // The default of -1 becomes 255 in the unsigned byte.
    info.team = (uint8_t)yrec_int(s, 177, -1);
    // Checked before the links, so that no link count is taken from a stream that has already
    // failed.
    if (yrec_failed(s, "trigger record")) return false;
    if (!script_read_links(s, scratch_links, "trigger links")) return false;
    if (yrec_failed(s, "trigger record")) return false;
    if (!script_finite(info.pos) || !script_finite(info.orient) || !script_finite(info.box_size) ||
        !std::isfinite(info.radius))
        return yrec_fail("trigger %d (uid %d) has a volume that is not a number", index, uid);

    info.name = name.text;
    info.flags = flags;
    info.key_item = -1;
    // A key name that matches no item type ends as -1, the same as no key.
    if (key.text[0]) {
        int item = item_lookup_type(key.text);
        info.key_item = item < 0 ? -1 : item;
    }
    // Shapes other than sphere and box make nothing.
    trigger *t = trigger_create(info);
    // Not an error: the record has been consumed, so reading goes on with the next.
    if (!t) return true;
    t->uid = uid;
    // These are still uids; trigger_resolve_links turns them into handles.
    for (int32_t link : scratch_links)
        varray_add(t->links, link);
    if (starts_disabled) trigger_disable(t);
    return true;
}

} // namespace

bool level_read_triggers(yfile_stream &s) {
    return script_read_records(s, MIN_RECORD_BYTES, "triggers", read_record);
}

// Turns the uids left by read_record into handles in place. The named objects must exist by then,
// and a second run would take handles for uids.
void trigger_resolve_links() {
    for (object *o = obj_type_first(OBJ_TRIGGER); o; o = obj_type_next(o)) {
        trigger *t = static_cast<trigger *>(o);
        for (int32_t &link : t->links) {
            obj_handle h = event_handle_from_uid(link);
            // A link that names no object keeps its uid, while an attachment in the same case
            // becomes -1.
            if (h != -1) link = h;
        }
        if (t->attachment != -1) t->attachment = event_handle_from_uid(t->attachment);
        if (t->required_clutter != -1) {
            obj_handle h = event_handle_from_uid(t->required_clutter);
            t->required_clutter = h != -1 ? h : MISSING_HANDLE;
        }
    }
}
