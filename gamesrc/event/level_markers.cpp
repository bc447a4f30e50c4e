#include "gamesrc/event/level_markers.h"

#include "gamesrc/event/event.h"
#include "gamesrc/level/level_records.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_MARKER_RECORD = 59;

bool read_marker(yfile_stream &s) {
    const int32_t uid = yrec_int(s);
    yrec_skip_string(s);
    const vector pos = yrec_vec(s);
    const matrix orient = yrec_matrix(s);
    char name[64];
    yrec_string(s, name, sizeof name);
    yrec_u8(s);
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
