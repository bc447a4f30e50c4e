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
