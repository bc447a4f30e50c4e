#include "tools/levels/sample_paths.h"

#include "ysdk/math/matrix.h"

std::vector<zql_navpoint> sample_navpoints() {
    struct spot {
        vector pos;
        float radius, height;
    };
    // A walker's feet stay inside every point and every link between two:
    // the points from the hall to the steps share one band from the floor
    // up, those of the yard another.
    const spot spots[] = {
        {{3, 2.9f, 3}, 2.5f, 6},  {{12.5f, 2.9f, 8}, 2.5f, 6}, {{22, 2.9f, 8}, 1.8f, 6},
        {{29, 2.9f, 8}, 1.0f, 6}, {{33, 2.9f, 8}, 1.5f, 6},    {{38.5f, 5.9f, 8}, 2, 4},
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
