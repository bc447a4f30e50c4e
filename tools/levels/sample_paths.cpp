#include "tools/levels/sample_paths.h"

#include "ysdk/math/matrix.h"

std::vector<zql_navpoint> sample_navpoints() {
    struct spot {
        vector pos;
        float radius, height;
    };
    // Centred a little below half their height above the floor, so that a
    // walker's feet are always inside.
    const spot spots[] = {
        {{3, 1.9f, 3}, 2.5f, 4},  {{12.5f, 1.9f, 8}, 2.5f, 4}, {{22, 1.9f, 8}, 1.8f, 4},
        {{29, 1.9f, 8}, 1.0f, 4}, {{33, 2.9f, 8}, 1.5f, 6},    {{38.5f, 5.9f, 8}, 2, 4},
        {{46, 5.9f, 10}, 4, 4},   {{52, 5.9f, 16}, 3, 4},
    };
    const int n = (int)(sizeof spots / sizeof spots[0]);
    std::vector<zql_navpoint> out((size_t)n);
    for (int i = 0; i < n; i++) {
        zql_navpoint &p = out[(size_t)i];
        p.uid = SAMPLE_UID_NAV_HALL_WEST + i;
        p.pos = spots[i].pos;
        p.radius = spots[i].radius;
        p.height = spots[i].height;
        if (i > 0) p.links.push_back(i - 1);
        if (i + 1 < n) p.links.push_back(i + 1);
    }
    out.front().hold = out.back().hold = 2.0f;
    out.back().directional = true; // looks back over the yard
    matrix_from_fvec(out.back().orient, vector{-1, 0, 0});
    return out;
}

zql_group sample_patrol_group() {
    zql_group g;
    g.name = SAMPLE_PATROL_GROUP;
    g.members = {SAMPLE_UID_NAV_HALL_WEST, SAMPLE_UID_NAV_YARD_FAR};
    return g;
}
