/*
 * Reads the parts that several kinds of level record share, leaving the stream right behind them
 * for the caller to read on.
 */
#include "gamesrc/level/level_records.h"

bool level_read_skin_list(yfile_stream &s) {
    const uint32_t n = yrec_uint(s, 52, 0);
    if (!yrec_count_fits(s, n, 6, "skins")) return false;
    for (uint32_t i = 0; i < n; i++) {
        yrec_skip_string(s);
        yrec_int(s);
    }
    return !yrec_failed(s, "skin list");
}

namespace {

void string_or_skip(yfile_stream &s, char *buf, int size) {
    // Both branches consume the string, so the fields after it are found with or without a buffer.
    if (buf)
        yrec_string(s, buf, size);
    else
        yrec_skip_string(s);
}

} // namespace

level_object_head level_read_object_head(yfile_stream &s, bool old_files_add_a_string, char *name,
                                         int name_size, char *script, int script_size) {
    level_object_head h;
    h.uid = yrec_int(s);
    string_or_skip(s, name, name_size);
    h.pos = yrec_vec(s);
    h.orient = yrec_matrix(s);
    string_or_skip(s, script, script_size);
    // Only files before version 67 hold this string, and only for some kinds.
    if (old_files_add_a_string && yrec_version(s) < 67) yrec_skip_string(s);
    yrec_u8(s);
    return h;
}
