/*
 * Reads the respawn points of a level from its stream and hands each to multi_respawn_point_add,
 * with level_read_records driving the loop over records.
 */
#include "gamesrc/multi_rules/level_respawn.h"

#include "gamesrc/level/level_records.h"
#include "gamesrc/multi_rules/multi_respawn.h"
#include "ysdk/yfile/yfile_record.h"

namespace {

// The fewest bytes a record takes (empty strings, nothing gated).
constexpr int MIN_RESPAWN_RECORD = 61;

bool read_respawn_point(yfile_stream &s) {
    yrec_int(s);
    const vector pos = yrec_vec(s);
    const matrix orient = yrec_matrix(s);
    char name[32];
    yrec_string(s, name, sizeof name);
    if (yrec_version(s) < 67) yrec_skip_string(s);
    yrec_u8(s);
    const int32_t team = yrec_int(s);
    bool flags[3];
    for (bool &f : flags)
        f = yrec_u8(s, 172, 1) != 0;
    // All fields are read before this check, so a damaged record never adds a half-filled point.
    // The result of the add is not looked at: points beyond the table's capacity are dropped and
    // reading goes on.
    if (yrec_failed(s, "respawn point")) return false;
    multi_respawn_point_add(name, team, pos, orient, flags[0], flags[1], flags[2]);
    return true;
}

} // namespace

bool level_read_respawn_points(yfile_stream &s) {
    return level_read_records(s, MIN_RESPAWN_RECORD, "respawn points", read_respawn_point);
}
