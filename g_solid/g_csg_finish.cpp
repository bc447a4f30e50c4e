// Stages 6 and 7: unused vertices dropped, and lightmaps for the new faces.
#include "g_solid/g_csg_state.h"

#include "g_solid/bbox.h"
#include "g_solid/g_csg_frame.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/face_tests.h"
#include "g_solid/g_decal.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/portal.h"
#include "g_solid/ray.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/math/collide.h"
#include "ysdk/math/matrix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace csg {

// --- stages 6 and 7

// Only vertices the operation made, or that lost a face to it, can have
// been left without faces; the others are not looked at. Those found leave
// the target's array keeping its order, and are freed in that order, as a
// walk over every vertex would free them.
void g_csg_remove_unused_verts(csg_state &s) {
    g_solid *target = s.target;
    std::vector<g_vertex *> unused;
    const int stamp = next_vertex_stamp();
    auto consider = [&](g_vertex *v) {
        if (v->scratch == stamp) return;
        v->scratch = stamp;
        if (v->faces.count == 0) unused.push_back(v);
    };
    for (g_vertex *v : s.released)
        consider(v);
    s.released.clear();
    for (int i = std::max(s.first_new_vertex, 0); i < target->vertices.count; i++)
        consider(target->vertices[i]);
    s.first_new_vertex = target->vertices.count;
    if (unused.empty()) return;

    // Marked by pool index: the walk reads the array, not the vertices.
    static std::vector<uint64_t> marks((G_VERTEX_POOL_SIZE + 63) / 64, 0);
    auto bit = [](const g_vertex *v) {
        int i = g_vertex_pool_index(v);
        return std::pair<size_t, uint64_t>{(size_t)i / 64, uint64_t{1} << (i % 64)};
    };
    for (const g_vertex *v : unused) {
        auto [word, mask] = bit(v);
        marks[word] |= mask;
    }
    // The array grows at its end, so those found mostly lie near it: the
    // walk starts from the end and goes back only as far as the first.
    int first = target->vertices.count, found = 0;
    while (first > 0 && found < (int)unused.size()) {
        auto [word, mask] = bit(target->vertices[--first]);
        if (marks[word] & mask) found++;
    }
    int n = first;
    for (int i = first; i < target->vertices.count; i++) {
        g_vertex *v = target->vertices[i];
        auto [word, mask] = bit(v);
        if (marks[word] & mask) {
            varray_remove_value(target->selected_vertices, v);
            g_vertex_free(v);
        } else {
            target->vertices[n++] = v;
        }
    }
    target->vertices.count = n;
    for (const g_vertex *v : unused) {
        auto [word, mask] = bit(v);
        marks[word] &= ~mask;
    }
}

// Only the faces of the kept cut can lack a lightmap they had: those it
// made get none, and a piece of a split face keeps its face's. They are
// the front of the target's list, in the same order; the rest of the level
// keeps what it has, and a walk over it is saved.
void g_csg_update_lightmaps(csg_state &s) {
    if (!s.update_lightmaps) return;
    g_solid *target = s.target;
    bool made = false;
    for (g_face *f : s.cut_faces) {
        if (f->attr.lightmap >= 0) continue;
        f->attr.lightmap = -1;
        if (f->room && lightmap_wanted(f))
            made = g_lightmap_create_for_face(target, f, 2.0f) || made;
    }
    if (made) g_decal_update_lightmap_uv();
}

} // namespace csg
