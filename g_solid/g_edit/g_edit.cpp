/*
 * Keeps the face and vertex selections stored in a solid and reshapes its mesh through them. A
 * face is a ring of linked corners, each pointing at a vertex, and a vertex in turn lists the
 * faces that use it, so moving a corner to another vertex means updating both sides. Operations
 * that replace faces copy the selection and rings first, build the new faces while the old corners
 * can still be read, and then delete the old ones. Most new faces go through g_face_place_like,
 * which finds their plane and gives them a room and tree node.
 */
#include "g_solid/g_edit/g_edit.h"

#include "g_solid/bbox.h"
#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/g_edit/g_edit_solid.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"
#include "ysdk/math/matrix.h"
#include "ysdk/os/error.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <vector>

namespace {

bool is_selected(const g_solid *s, const g_face *f) {
    return varray_find(s->selected_faces, (g_face *)f) >= 0;
}

// Points a corner at another vertex, keeping both vertices' face lists right.
void repoint_corner(g_face *f, g_face_vertex *c, g_vertex *to) {
    g_vertex *from = c->vertex;
    c->vertex = to;
    // A ring may pass through the same vertex twice, so the face leaves the old vertex's list only
    // when none of its corners uses it any more.
    if (!g_face_has_vertex(f, from)) varray_remove_value(from->faces, f);
    varray_add_unique(to->faces, f);
}

// With toggle the item's membership flips and the rest of the list stays. Without it, an
// unselected item replaces the whole list, while a selected one changes nothing, so a multiple
// selection survives.
template <typename T> void select_toggle(varray<T *> &list, T *item, bool toggle) {
    int i = varray_find(list, item);
    if (toggle) {
        if (i >= 0)
            varray_remove(list, i);
        else
            varray_push(list, item);
        return;
    }
    if (i >= 0) return;
    varray_clear(list);
    varray_push(list, item);
}

} // namespace

// Walks next pointers until the ring closes, breaks off or reaches the limit. The limit is tested
// after a corner is stored, so limit 0 still yields one. The result is a snapshot, which lets
// callers edit the ring while looping.
std::vector<g_face_vertex *> g_edit_face_corners(const g_face *f, int limit) {
    std::vector<g_face_vertex *> out;
    g_face_vertex *c = f->corners;
    if (!c) return out;
    do {
        out.push_back(c);
        c = c->next;
    } while (c && c != f->corners && (int)out.size() < limit);
    return out;
}

void g_edit_select_face(g_solid *s, g_face *f, bool toggle) {
    select_toggle(s->selected_faces, f, toggle);
}

void g_edit_select_vertex(g_solid *s, g_vertex *v, bool toggle) {
    select_toggle(s->selected_vertices, v, toggle);
}

void g_edit_clear_face_selection(g_solid *s) {
    varray_clear(s->selected_faces);
}

void g_edit_clear_vertex_selection(g_solid *s) {
    varray_clear(s->selected_vertices);
}

void g_edit_select_all_faces(g_solid *s) {
    varray_clear(s->selected_faces);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        varray_push(s->selected_faces, f);
}

void g_edit_select_all_vertices(g_solid *s) {
    varray_clear(s->selected_vertices);
    // The loop pushes entries without a null test, so gaps in the vertex array have to be closed
    // first.
    g_solid_close_vertex_holes(s);
    for (g_vertex *v : s->vertices)
        varray_push(s->selected_vertices, v);
}

void g_edit_select_faces_with_id(g_solid *s, int id) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.extra == id) varray_add_unique(s->selected_faces, f);
}

void g_edit_deselect_faces_with_id(g_solid *s, int id) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.extra == id) varray_remove_value(s->selected_faces, f);
}

void g_edit_select_face_vertices(g_solid *s) {
    varray_clear(s->selected_vertices);
    for (g_face *f : s->selected_faces)
        for (g_face_vertex *c : g_edit_face_corners(f))
            varray_add_unique(s->selected_vertices, c->vertex);
}

int g_edit_selection_bounds(g_solid *s, vector &mn, vector &mx, const vector *origin,
                            const matrix *orientation) {
    // mn and mx are widened from the values passed in, so the caller must seed them; with nothing
    // selected they stay as they were.
    for (g_vertex *v : s->selected_vertices) {
        vector p = v->pos;
        // Each coordinate scales one axis: (1, 2, 3) becomes rvec + 2 uvec + 3 fvec + origin.
        if (origin && orientation)
            p = orientation->rvec * p.x + orientation->uvec * p.y + orientation->fvec * p.z +
                *origin;
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
    }
    return s->selected_vertices.count;
}

// Opens a seam around the selected faces and fills it with quads. Twins start at the positions of
// the originals, so the walls have no area until the caller moves the vertices, which are left
// selected.
void g_edit_extrude_selection(g_solid *s) {
    if (s->selected_faces.count == 0) return;
    g_edit_select_face_vertices(s);

    // Boundary vertices touch both selected and unselected faces. Vertices wholly inside the
    // selection get no twin.
    std::vector<g_vertex *> boundary;
    for (g_vertex *v : s->selected_vertices) {
        for (g_face *f : v->faces)
            if (!is_selected(s, f)) {
                boundary.push_back(v);
                break;
            }
    }

    // The unselected faces move to a twin of each boundary vertex; the
    // selected faces keep the originals, so moving them opens the seam.
    std::vector<g_vertex *> twin(boundary.size());
    for (size_t i = 0; i < boundary.size(); i++) {
        g_vertex *v = boundary[i];
        g_vertex *t = g_solid_add_vertex(s, v->pos);
        twin[i] = t;
        // Copied because repoint_corner removes faces from v's list during the loop.
        std::vector<g_face *> faces(v->faces.begin(), v->faces.end());
        for (g_face *f : faces) {
            if (is_selected(s, f)) continue;
            g_face_vertex *c = g_face_find_corner(f, v);
            if (c) repoint_corner(f, c, t);
        }
    }
    auto twin_of = [&](g_vertex *v) -> g_vertex * {
        for (size_t i = 0; i < boundary.size(); i++)
            if (boundary[i] == v) return twin[i];
        return nullptr;
    };

    // A second pass, because a wall needs the twins of both ends of its edge.
    for (size_t i = 0; i < boundary.size(); i++) {
        g_vertex *v = boundary[i];
        std::vector<g_face *> faces(v->faces.begin(), v->faces.end());
        for (g_face *f : faces) {
            if (!is_selected(s, f)) continue;
            g_face_vertex *cv = g_face_find_corner(f, v);
            g_vertex *w = cv->next->vertex;
            g_vertex *wt = twin_of(w);
            if (!wt) continue;
            // An edge shared with another selected face (w then v) is inside
            // the selection and gets no wall.
            bool inner = false;
            for (g_face *g : w->faces) {
                if (g == f || !is_selected(s, g)) continue;
                g_face_vertex *cw = g_face_find_corner(g, w);
                if (cw && cw->next->vertex == v) inner = true;
            }
            if (inner) continue;
            g_face *q = g_solid_new_face(s, f->attr);
            // The ring v, v's twin, w's twin, w closes from w to v, against f's own v to w, so
            // neighbouring faces keep opposite edge directions.
            g_face_add_corner(q, v, cv->u, cv->v, 0, 0);
            g_face_add_corner(q, twin[i], cv->u, cv->v, 0, 0);
            g_face_add_corner(q, wt, cv->next->u, cv->next->v, 0, 0);
            g_face_add_corner(q, w, cv->next->u, cv->next->v, 0, 0);
        }
    }
}

void g_edit_flip_all_faces(g_solid *s) {
    g_solid_flip_faces(s);
}

void g_edit_triangulate_selection(g_solid *s) {
    // Work from a copy, since the loop takes each polygon out of the selection before it is
    // deleted and the split adds its triangles there.
    std::vector<g_face *> faces(s->selected_faces.begin(), s->selected_faces.end());
    for (g_face *f : faces) {
        if (g_face_num_vertices(f) < 4) continue;
        varray_remove_value(s->selected_faces, f);
        g_solid_fan_split(s, f, nullptr, true);
    }
}

void g_edit_split_selection_at_centres(g_solid *s) {
    std::vector<g_face *> faces(s->selected_faces.begin(), s->selected_faces.end());
    for (g_face *f : faces) {
        auto ring = g_edit_face_corners(f);
        if (ring.size() < 3) continue;
        varray_remove_value(s->selected_faces, f);
        vector centre{0, 0, 0};
        float cu = 0, cv = 0;
        for (g_face_vertex *c : ring) {
            centre += c->vertex->pos;
            cu += c->u;
            cv += c->v;
        }
        // The same 1/n averages position and texture coordinates: a quad with u of 0, 1, 1 and 0
        // gets 2 * 0.25 = 0.5 in the middle.
        float k = 1.0f / (float)ring.size();
        g_vertex *mid = g_solid_add_vertex(s, centre * k);
        for (g_face_vertex *c : ring) {
            g_face *t = g_solid_new_face(s, f->attr);
            g_face_add_corner(t, mid, cu * k, cv * k, 0, 0);
            g_face_add_corner(t, c->vertex, c->u, c->v, c->lu, c->lv);
            g_face_add_corner(t, c->next->vertex, c->next->u, c->next->v, c->next->lu, c->next->lv);
            // f must still exist here, since its room and tree node are read. Each triangle
            // computes its own plane, as the pieces of a bent face tilt differently.
            g_face_place_like(s, t, f, true, true);
        }
        g_solid_delete_face(s, f, true);
    }
}

// Extrudes each selected face by itself: a moved copy of the ring becomes the top, n quads join it
// to the old ring, and the old face goes. Adjacent selected faces therefore get walls between
// them, unlike in g_edit_extrude_selection.
void g_edit_extrude_faces(g_solid *s, float distance, float inset, bool reverse) {
    std::vector<g_face *> faces(s->selected_faces.begin(), s->selected_faces.end());
    for (g_face *f : faces) {
        auto ring = g_edit_face_corners(f);
        size_t n = ring.size();
        if (n < 3) continue;
        vector along = f->pl.normal * (reverse ? -distance : distance);
        std::vector<g_vertex *> moved(n);
        for (size_t i = 0; i < n; i++) {
            const vector &p = ring[i]->vertex->pos;
            // Unit vectors to both neighbours, added and scaled by inset, pull the corner inward.
            // A square corner at (0, 0) with inset 1 goes to (1, 1), so both edges move in by 1.
            vector to_prev, to_next;
            vector_normalized_safe(to_prev, ring[(i + n - 1) % n]->vertex->pos - p);
            vector_normalized_safe(to_next, ring[(i + 1) % n]->vertex->pos - p);
            moved[i] = g_solid_add_vertex(s, p + (to_prev + to_next) * inset + along);
        }
        g_face *top = g_solid_new_face(s, f->attr);
        for (size_t i = 0; i < n; i++)
            g_face_add_corner(top, moved[i], ring[i]->u, ring[i]->v, 0, 0);
        // The placing call deletes a face that has no valid plane, so texturing may follow only on
        // success.
        if (g_face_place_like(s, top, f, false, true)) delvecut_apply_texture(s, top);
        for (size_t i = 0; i < n; i++) {
            size_t j = (i + 1) % n;
            g_face *q = g_solid_new_face(s, f->attr);
            // The wall runs along the old edge in f's direction, since it takes f's place beside
            // the outer neighbour.
            g_face_add_corner(q, ring[i]->vertex, ring[i]->u, ring[i]->v, 0, 0);
            g_face_add_corner(q, ring[j]->vertex, ring[j]->u, ring[j]->v, 0, 0);
            g_face_add_corner(q, moved[j], ring[j]->u, ring[j]->v, 0, 0);
            g_face_add_corner(q, moved[i], ring[i]->u, ring[i]->v, 0, 0);
            if (g_face_place_like(s, q, f, false, true)) delvecut_apply_texture(s, q);
        }
        g_solid_delete_face(s, f, false);
    }
    varray_clear(s->selected_faces);
}

void g_edit_weld_selection(g_solid *s) {
    // The last vertex in the selection stays put and the others collapse onto it, so the order of
    // picking decides the final position.
    if (s->selected_vertices.count < 2) return;
    g_vertex *kept = s->selected_vertices[s->selected_vertices.count - 1];
    std::vector<g_vertex *> others(s->selected_vertices.begin(), s->selected_vertices.end() - 1);
    for (g_vertex *v : others)
        g_solid_merge_vertex(s, kept, v);
    varray_clear(s->selected_vertices);
    varray_push(s->selected_vertices, kept);
}

// Scales about the mean of the selected positions: factor 1 changes nothing, 0 brings them to one
// point, and a negative factor mirrors them.
void g_edit_scale_selection(g_solid *s, float factor) {
    int n = s->selected_vertices.count;
    if (n == 0) return;
    vector centre{0, 0, 0};
    for (g_vertex *v : s->selected_vertices)
        centre += v->pos;
    centre *= 1.0f / (float)n;
    for (g_vertex *v : s->selected_vertices)
        v->pos = centre + (v->pos - centre) * factor;
}

// Weights each normal by the inverse of its face's area, so small faces count more: area 2 weighs
// 0.5 and area 4 weighs 0.25. Zero-area faces are left out to avoid dividing by zero.
void g_edit_vertex_orientation(const g_vertex *v, matrix &out) {
    vector sum{0, 0, 0};
    for (g_face *f : v->faces) {
        float area = g_face_get_area(f);
        if (area != 0.0f) sum += f->pl.normal * (1.0f / area);
    }
    vector_normalize_safe(sum);
    matrix_from_fvec(out, sum);
}

// Sums area-weighted normals without normalizing. Opposite faces of equal area cancel, so a fully
// selected box gives zero; the returned count tells that from an empty selection.
int g_edit_selection_normal(const g_solid *s, vector &out) {
    out = {0, 0, 0};
    for (g_face *f : s->selected_faces)
        out += f->pl.normal * g_face_get_area(f);
    return s->selected_faces.count;
}

// Relies on the vertices' scratch fields already holding group numbers. Just the first corner is
// asked, which is enough when a face's corners share one group.
void g_edit_group_orientation(const g_solid *s, int group, matrix &out) {
    vector sum{0, 0, 0};
    for (g_face *f : s->selected_faces)
        if (f->corners && f->corners->vertex->scratch == group) sum += f->pl.normal;
    vector_normalize_safe(sum);
    matrix_from_fvec(out, sum);
}

void g_edit_replace_texture(g_solid *s, int old_tex, int new_tex) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.texture == old_tex) f->attr.texture = new_tex;
}

// The first face in list order with this id supplies the attributes; without a match out gets the
// initial ones.
void g_edit_face_attributes_by_id(const g_solid *s, g_face_attributes &out, int id) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.extra == id) {
            out = f->attr;
            return;
        }
    g_face_attributes_init(out);
}

void g_edit_vertex_extent(const g_solid *s, vector &out) {
    // Both corners start at the origin, so the measured box includes it: x from 2 to 5 gives an
    // extent of 5.
    vector mn{0, 0, 0}, mx{0, 0, 0};
    for (g_vertex *v : s->vertices) {
        if (!v) continue;
        mn = {std::min(mn.x, v->pos.x), std::min(mn.y, v->pos.y), std::min(mn.z, v->pos.z)};
        mx = {std::max(mx.x, v->pos.x), std::max(mx.y, v->pos.y), std::max(mx.z, v->pos.z)};
    }
    out = mx - mn;
}

void g_edit_flip_edge(g_solid *s) {
    if (s->selected_faces.count < 2) return;
    g_face *t1 = s->selected_faces[0], *t2 = s->selected_faces[1];
    if (g_face_num_vertices(t1) != 3 || g_face_num_vertices(t2) != 3) return;
    if (t1->room != t2->room)
        error_fatal("g_solid\\g_edit", __LINE__,
                    "The triangles cannot span a room!\nYou can hit continue.");
    // Find u -> w in t1 with w -> u in t2; p and q are the far corners.
    g_face_vertex *cu = nullptr;
    // Neighbours with matching winding run along their shared edge in opposite directions. If they
    // run the same way or share no edge, cu stays null and nothing changes.
    for (g_face_vertex *c : g_edit_face_corners(t1)) {
        g_face_vertex *d = g_face_find_corner(t2, c->next->vertex);
        if (d && d->next->vertex == c->vertex) cu = c;
    }
    if (!cu) return;
    g_face_vertex *cw = cu->next, *cp = cw->next;
    g_face_vertex *dw = g_face_find_corner(t2, cw->vertex);
    g_face_vertex *du = dw->next, *dq = du->next;
    g_room *room = t1->room;
    // With t1 as u, w, p and t2 as w, u, q, the new triangles are p, u, q and q, w, p. The outer
    // edges keep their direction, and the two faces run along the new diagonal in opposite ways.
    g_face *n1 = g_solid_new_face(s, t1->attr);
    g_face_add_corner(n1, cp->vertex, cp->u, cp->v, cp->lu, cp->lv);
    g_face_add_corner(n1, cu->vertex, cu->u, cu->v, cu->lu, cu->lv);
    g_face_add_corner(n1, dq->vertex, dq->u, dq->v, dq->lu, dq->lv);
    g_face *n2 = g_solid_new_face(s, t2->attr);
    g_face_add_corner(n2, dq->vertex, dq->u, dq->v, dq->lu, dq->lv);
    g_face_add_corner(n2, dw->vertex, dw->u, dw->v, dw->lu, dw->lv);
    g_face_add_corner(n2, cp->vertex, cp->u, cp->v, cp->lu, cp->lv);
    g_solid_delete_face(s, t1, false);
    g_solid_delete_face(s, t2, false);
    for (g_face *n : {n1, n2}) {
        // A new triangle whose corners lie in line has no plane and is dropped; the other may
        // still be kept.
        if (!g_face_calc_plane(n, nullptr)) {
            g_solid_delete_face(s, n, false);
            continue;
        }
        if (room) g_room_add_face(room, n);
    }
    if (room) {
        if (room->tree)
            g_bbox_add_new_faces(room->tree, room->faces);
        else
            g_room_build_bbox_tree(room);
    }
}

void g_edit_weld_groups(g_solid *s) {
    int n = s->selected_vertices.count;
    if (n < 2) return;
    std::vector<g_vertex *> sel(s->selected_vertices.begin(), s->selected_vertices.end());
    // -1 marks a vertex as not yet grouped. Unselected vertices keep whatever scratch held before,
    // hence the extra lookup in the selection below.
    for (g_vertex *v : sel)
        v->scratch = -1;
    // Groups: selected vertices joined by edges between selected vertices.
    int groups = 0;
    // Flood fill from each ungrouped vertex. A chain a-b-c forms one group even if a and c share
    // no edge.
    for (g_vertex *seed : sel) {
        if (seed->scratch >= 0) continue;
        std::vector<g_vertex *> stack{seed};
        seed->scratch = groups;
        while (!stack.empty()) {
            g_vertex *v = stack.back();
            stack.pop_back();
            for (g_face *f : v->faces) {
                g_face_vertex *c = g_face_find_corner(f, v);
                for (g_vertex *w : {c->next->vertex, c->prev->vertex})
                    if (w->scratch < 0 && varray_find(s->selected_vertices, w) >= 0) {
                        w->scratch = groups;
                        stack.push_back(w);
                    }
            }
        }
        groups++;
    }
    std::vector<g_vertex *> kept;
    for (int g = 0; g < groups; g++) {
        std::vector<g_vertex *> members;
        for (g_vertex *v : sel)
            if (v->scratch == g) members.push_back(v);
        vector centre{0, 0, 0};
        for (g_vertex *v : members)
            centre += v->pos;
        g_vertex *first = members[0];
        // The survivor moves to the group's mean before the merges, since these compute planes
        // from its position. Vertices at x 0 and 2 end at 1.
        first->pos = centre * (1.0f / (float)members.size());
        for (size_t i = 1; i < members.size(); i++)
            g_solid_merge_vertex(s, first, members[i]);
        kept.push_back(first);
    }
    // Moving a vertex can lift corners of larger polygons off their plane. Bent faces are gathered
    // first because splitting changes the face lists being walked.
    std::vector<g_face *> bent;
    for (g_vertex *v : kept)
        for (g_face *f : v->faces) {
            g_face_calc_plane(f, nullptr);
            bool flat = true;
            for (g_face_vertex *c : g_edit_face_corners(f))
                if (std::fabs(plane_dist(f->pl, c->vertex->pos)) > G_EPS) flat = false;
            if (!flat && std::find(bent.begin(), bent.end(), f) == bent.end()) bent.push_back(f);
        }
    for (g_face *f : bent)
        g_solid_fan_split(s, f, nullptr, false);
    varray_clear(s->selected_vertices);
    for (g_vertex *v : kept)
        varray_push(s->selected_vertices, v);
}

void g_edit_remap_texture_coords(g_solid *s, const g_face *face, const vector &origin,
                                 const matrix &orientation) {
    int id = face->attr.extra;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->attr.extra != id || f == face) continue;
        for (g_face_vertex *c : g_edit_face_corners(f)) {
            vector d = c->vertex->pos - origin;
            // Projecting onto the axes gives the position in the frame: with origin (10, 0, 0) and
            // identity axes, (12, 3, 0) becomes (2, 3, 0). It is then compared directly with the
            // vertices of face, so the frame must match them.
            vector p{vector_dot(d, orientation.rvec), vector_dot(d, orientation.uvec),
                     vector_dot(d, orientation.fvec)};
            float u, v;
            if (g_face_uv_at_point(face, p, &u, &v)) {
                c->u = u;
                c->v = v;
                continue;
            }
            // Outside the face: interpolate along its nearest edge.
            float best = FLT_MAX;
            for (g_face_vertex *e : g_edit_face_corners(face)) {
                const vector &a = e->vertex->pos, &b = e->next->vertex->pos;
                vector ab = b - a;
                float len2 = vector_dot(ab, ab);
                // t is the nearest point's share of the edge, held to 0..1 so it stays between the
                // ends; a zero-length edge uses its start. At t 0.25, u values 0 and 8 give 2.
                float t = len2 > 0.0f ? std::clamp(vector_dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
                float dist = vector_distance_squared(p, a + ab * t);
                if (dist < best) {
                    best = dist;
                    c->u = e->u + (e->next->u - e->u) * t;
                    c->v = e->v + (e->next->v - e->v) * t;
                }
            }
        }
    }
}

namespace {

// The face across the edge from v to w of f: the one running w to v.
g_face *face_across(const g_face *f, g_vertex *v, g_vertex *w) {
    // A face using the edge must appear in w's list, so searching there is enough. An open edge
    // gives null.
    for (g_face *g : w->faces) {
        if (g == f) continue;
        g_face_vertex *c = g_face_find_corner(g, w);
        if (c && c->next->vertex == v) return g;
    }
    return nullptr;
}

} // namespace

// Shrinks each selected face towards its mean and fills the gaps with walls along edges and
// polygons at vertices. The new geometry is built first, then the old faces go, and the new ones
// are placed last. factor is the share of the size kept: 0.8 leaves 80 percent.
void g_edit_bevel_selection(g_solid *s, float factor) {
    std::vector<g_face *> sel;
    sel.reserve(static_cast<size_t>(s->selected_faces.count));
    for (g_face *f : s->selected_faces)
        sel.push_back(f);
    if (sel.empty()) return;
    auto selected = [&](const g_face *f) {
        return std::find(sel.begin(), sel.end(), f) != sel.end();
    };
    // A shrunk copy of every selected face on vertices of its own.
    std::map<std::pair<const g_face *, const g_vertex *>, g_face_vertex *> copy_of;
    // Room and tree node are noted here because the source face is deleted before its replacements
    // are placed.
    struct made_face {
        g_face *face;
        g_room *room;
        g_bbox *node;
    };
    std::vector<made_face> made;
    for (g_face *f : sel) {
        auto ring = g_edit_face_corners(f);
        vector centre{0, 0, 0};
        for (g_face_vertex *c : ring)
            centre += c->vertex->pos;
        centre *= 1.0f / (float)ring.size();
        g_face *copy = g_solid_new_face(s, f->attr);
        for (g_face_vertex *c : ring) {
            g_vertex *nv = g_solid_add_vertex(s, centre + (c->vertex->pos - centre) * factor);
            g_face_add_corner(copy, nv, c->u, c->v, 0, 0);
            copy_of[{f, c->vertex}] = g_face_find_corner(copy, nv);
        }
        made.push_back({copy, f->room, f->tree_node});
    }
    auto add = [&](const g_face *like, std::initializer_list<g_face_vertex *> corners) {
        g_face *q = g_solid_new_face(s, like->attr);
        for (g_face_vertex *c : corners)
            g_face_add_corner(q, c->vertex, c->u, c->v, 0, 0);
        made.push_back({q, like->room, like->tree_node});
    };
    // Walls along every edge of a selected face.
    for (g_face *f : sel) {
        for (g_face_vertex *c : g_edit_face_corners(f)) {
            g_vertex *v = c->vertex, *w = c->next->vertex;
            g_face *g = face_across(f, v, w);
            g_face_vertex *fv = copy_of[{f, v}], *fw = copy_of[{f, w}];
            // Between two selected faces the wall joins their copies; at the selection's rim it
            // joins the copy to the original edge.
            if (g && selected(g)) {
                if (g < f) continue; // one wall per shared edge
                add(f, {fw, fv, copy_of[{g, v}], copy_of[{g, w}]});
            } else {
                add(f, {fw, fv, c, c->next});
            }
        }
    }
    // A face around every vertex of the selection, joining its corners.
    std::vector<g_vertex *> verts;
    for (g_face *f : sel)
        for (g_face_vertex *c : g_edit_face_corners(f))
            if (std::find(verts.begin(), verts.end(), c->vertex) == verts.end())
                verts.push_back(c->vertex);
    for (g_vertex *v : verts) {
        // Turn around v: from f across its edge v -> w to the next face.
        g_face *start = nullptr;
        for (g_face *f : v->faces)
            if (selected(f)) start = f;
        // A selected face adds its own copied corner. A run of unselected faces adds v once, since
        // they still share it.
        std::vector<g_face_vertex *> around;
        g_face *f = start;
        bool plain_run = false;
        // The walk ends back at start, at an open edge, or after 64 faces if it never returns.
        for (int guard = 0; f && guard < 64; guard++) {
            g_face_vertex *c = g_face_find_corner(f, v);
            if (selected(f)) {
                around.push_back(copy_of[{f, v}]);
                plain_run = false;
            } else if (!plain_run) {
                around.push_back(c);
                plain_run = true;
            }
            f = face_across(f, v, c->next->vertex);
            if (f == start) break;
        }
        // With one selected face at v, around holds its copy and v itself, and the two walls
        // already meet along that line, so there is no hole to fill.
        if (around.size() < 3) continue;
        g_face *q = g_solid_new_face(s, start->attr);
        // The walls run from f's copy of v to the next face's copy, so this polygon has to run the
        // other way.
        for (auto it = around.rbegin(); it != around.rend(); ++it)
            g_face_add_corner(q, (*it)->vertex, (*it)->u, (*it)->v, 0, 0);
        made.push_back({q, start->room, start->tree_node});
    }
    // The old faces go, and the vertices only they used.
    for (g_face *f : sel)
        g_solid_delete_face(s, f, false);
    // Rim vertices are still used by walls and stay. The others must leave both lists before being
    // freed.
    for (g_vertex *v : verts)
        if (v->faces.count == 0) {
            varray_remove_value(s->vertices, v);
            varray_remove_value(s->selected_vertices, v);
            g_vertex_free(v);
        }
    varray_clear(s->selected_faces);
    std::vector<g_face *> large;
    for (made_face &m : made) {
        g_face *q = m.face;
        // Placed like a face of the source's room and tree node.
        g_face like{};
        // A blank face carries the room and node of the deleted source; as own_plane is true, its
        // plane is not needed.
        like.room = m.room;
        like.tree_node = m.node;
        if (!g_face_place_like(s, q, &like, false, true)) continue;
        delvecut_apply_texture(s, q);
        if (g_face_num_vertices(q) < 5)
            varray_push(s->selected_faces, q);
        else
            large.push_back(q);
    }
    if (!large.empty()) {
        // The centre split works on the selection, so the large faces are swapped in alone and the
        // small ones are added again afterwards.
        int keep = s->selected_faces.count;
        std::vector<g_face *> small(s->selected_faces.begin(), s->selected_faces.end());
        varray_clear(s->selected_faces);
        for (g_face *q : large)
            varray_push(s->selected_faces, q);
        g_edit_split_selection_at_centres(s);
        for (int i = 0; i < keep; i++)
            varray_push(s->selected_faces, small[i]);
    }
}
