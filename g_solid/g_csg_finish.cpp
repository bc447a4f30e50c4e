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
// been left without faces; the others are not looked at.
void g_csg_remove_unused_verts(csg_state &s) {
    g_solid *target = s.target;
    for (int i = std::max(s.first_new_vertex, 0); i < target->vertices.count; i++)
        s.released.push_back(target->vertices[i]);
    g_solid_remove_unused_vertices(target, s.released.data(), (int)s.released.size());
    s.released.clear();
    s.first_new_vertex = target->vertices.count;
}

// Only the faces of the kept cut can lack a lightmap they had: those it
// made get none, and a piece of a split face keeps its face's. They are
// the front of the target's list, in the same order; the rest of the level
// keeps what it has, and a walk over it is saved.
void g_csg_update_lightmaps(csg_state &s) {
    g_solid *target = s.target;
    // The cutter's faces the cut kept get theirs first, at the finer
    // density and whatever the setting, in the order the cut left them; made
    // here rather than with the cut, so that stage 5 does only the cut.
    // A face that gets a lightmap here has its decals' lightmap coordinates
    // set again; no other face's lightmap changes.
    auto made_for = [](g_face *f, g_lightmap_surface *ls) {
        if (ls && f->decals) g_decal_update_face_lightmap_uv(f);
    };
    if (s.op != 6)
        for (g_face *f : s.cut_faces)
            if (face_side(f) == 1 && f->attr.lightmap < 0 && lightmap_wanted(f))
                made_for(f, g_lightmap_create_for_face(target, f, 4.0f));
    if (!s.update_lightmaps) return;
    for (g_face *f : s.cut_faces) {
        if (f->attr.lightmap >= 0) continue;
        f->attr.lightmap = -1;
        if (f->room && lightmap_wanted(f)) made_for(f, g_lightmap_create_for_face(target, f, 2.0f));
    }
}

} // namespace csg
