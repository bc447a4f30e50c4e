#pragma once

// What the readers of the script's chunks (events, triggers) share.

#include "ysdk/math/matrix.h"
#include "ysdk/yfile/yfile_record.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Longer strings are cut here; names, sound and level names are far shorter.
constexpr int SCRIPT_STRING_SIZE = 256;

struct script_string {
    char text[SCRIPT_STRING_SIZE] = {};
};

inline script_string script_read_string(yfile_stream &s, int since = 0) {
    script_string out;
    yrec_string(s, out.text, sizeof out.text, since, "");
    return out;
}

inline bool script_finite(const vector &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool script_finite(const matrix &m) {
    return script_finite(m.rvec) && script_finite(m.uvec) && script_finite(m.fvec);
}

// A link count and its uids into links (emptied first); false with a text
// when the count cannot fit in what is left of the chunk.
inline bool script_read_links(yfile_stream &s, std::vector<int32_t> &links, const char *what) {
    links.clear();
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, 4, what)) return false;
    links.reserve((size_t)n);
    for (int32_t i = 0; i < n; i++)
        links.push_back(yrec_int(s));
    return true;
}

// A chunk of records: a count that must fit in what is left at min_bytes a
// record, then each record read by read(s, index) until one fails.
inline bool script_read_records(yfile_stream &s, int min_bytes, const char *what,
                                bool (*read)(yfile_stream &, int)) {
    int32_t n = yrec_int(s);
    if (!yrec_count_fits(s, n, min_bytes, what)) return false;
    for (int32_t i = 0; i < n; i++)
        if (!read(s, i)) return false;
    return true;
}
