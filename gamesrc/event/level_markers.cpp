/*
 * Fills the level with marker events: level_read_records calls read_marker for each record and
 * this returns whether the whole chunk was read.
 */
#include "gamesrc/event/level_markers.h"

#include "gamesrc/event/event.h"
#include "gamesrc/level/level_records.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_MARKER_RECORD = 59;

bool read_marker(yfile_stream &s) {
    char name[64];
    const level_object_head h = level_read_object_head(s, false, nullptr, 0, name, sizeof name);
    const int32_t uid = h.uid;
    const vector &pos = h.pos;
    const matrix &orient = h.orient;
    // Tested before any event exists, so a record that fails to read leaves no half-filled event
    // in the level.
    if (yrec_failed(s, "marker")) return false;
    if (event *e = event_create(pos, EVENT_DROP_POINT_MARKER)) {
        e->uid = uid;
        e->orient = orient;
        e->name = name;
    }
    return true;
}

} // namespace

bool level_read_markers(yfile_stream &s) {
    return level_read_records(s, MIN_MARKER_RECORD, "markers", read_marker);
}
