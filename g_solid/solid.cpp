/*
 * Keeps one solid's geometry together with what it owns, from building and freeing through copying
 * and splitting to measuring it and finding rooms in it. Faces hang on a list threaded through
 * solid_next, and a face's corners form a ring pointing at vertices held in one array. Removing
 * vertices leaves null slots counted by vertex_holes, so a walk over that array either tests for
 * null or closes the holes first. Splitting runs on attr.label: the piece counters flood labels
 * over shared vertices, and the extract functions then move one label into a new solid. The mass
 * and room queries read the stored box and face planes, so these have to be current before they
 * run.
 */
#include "g_solid/solid.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "g_solid/bbox.h"
#include "g_solid/collide.h"
#include "g_solid/face.h"
#include "g_solid/face_group.h"
#include "g_solid/face_tests.h"
#include "g_solid/hooks.h"
#include "g_solid/lightmap_surface.h"
#include "g_solid/nav.h"
#include "g_solid/portal.h"
#include "g_solid/ray.h"
#include "g_solid/render_batch.h"
#include "g_solid/room.h"
#include "g_solid/vertex.h"
#include "ysdk/math/matrix.h"

// --- lifecycle

void g_solid_ctor(g_solid *s) {
    (void)s; // every field has its empty default
}

g_solid *g_solid_new() {
    g_solid *s = new g_solid();
    g_solid_ctor(s);
    return s;
}

// Empties the solid but keeps the object, so it can be filled again. The decal hook and the
// collector run first, while faces and rooms still exist. Sub-solids are deleted through
// g_solid_delete, so the clearing recurses into them.
void g_solid_clear(g_solid *s) {
    if (g_hooks.solid_drop_decals) g_hooks.solid_drop_decals(s);
    g_solid_collect_release(s);
    g_render_reset_buffer();
    // Trees and room lists go with the rooms; dropping them first lets each
    // face be freed without walking those lists.
    for (int i = 0; i < s->rooms.count; i++) {
        g_bbox_free_tree(s->rooms.data[i]->tree);
        s->rooms.data[i]->tree = nullptr;
    }
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        f->room = nullptr;
    while (s->faces.first) {
        g_face *f = s->faces.first;
        // The link lives inside the face, so the head has to move on before the face is freed.
        s->faces.first = f->solid_next;
        s->faces.count--;
        g_face_free(f);
    }
    s->faces = {};
    for (int i = 0; i < s->rooms.count; i++)
        g_room_delete(s->rooms.data[i], 1);
    varray_release(s->rooms);
    varray_release(s->normal_rooms);
    varray_release(s->detail_rooms);
    // The faces are gone by now, so no corner of theirs still points at a vertex freed here. Null
    // slots are holes left by g_solid_remove_unused_vertices.
    for (int i = 0; i < s->vertices.count; i++)
        if (s->vertices.data[i]) g_vertex_free(s->vertices.data[i]);
    varray_release(s->vertices);
    s->vertex_holes = 0;
    for (int i = 0; i < s->sub_solids.count; i++)
        g_solid_delete(s->sub_solids.data[i], 1);
    varray_release(s->sub_solids);
    g_nav_free_nodes(s->path_nodes);
    for (int i = 0; i < s->portals.count; i++)
        g_portal_delete(s->portals.data[i], 1);
    varray_release(s->portals);
    for (int i = 0; i < s->lightmap_surfaces.count; i++)
        g_lightmap_surface_delete(s->lightmap_surfaces.data[i], 1);
    varray_release(s->lightmap_surfaces);
    for (int i = 0; i < s->face_groups.count; i++)
        g_face_group_delete(s->face_groups.data[i], 1);
    varray_release(s->face_groups);
    g_bbox_free_tree(s->tree);
    s->tree = nullptr;
    s->name[0] = 0;
    varray_release(s->selected_vertices);
    varray_release(s->selected_faces);
    varray_release(s->third_selection);
    varray_release(s->decals);
    varray_release(s->path_nodes);
    varray_release(s->light_cache);
}

// Bit 0 of flags decides whether the object itself goes too; without it the solid is just emptied.
// A null solid is accepted.
void g_solid_delete(g_solid *s, int flags) {
    if (!s) return;
    g_solid_clear(s);
    if (flags & 1) delete s;
}

// --- faces and vertices

g_face *g_solid_new_face(g_solid *s, const g_face_attributes &attr) {
    g_face *f = g_face_create(attr);
    if (f) g_face_list_append(s->faces, f, &g_face::solid_next);
    return f;
}

// Takes over a face that already has corners, adding each vertex the solid does not hold yet.
// Vertices arriving this way may carry lower serials than those before them in the array, a case
// for which vertex_index has its fallback walk. A face without corners is still listed.
void g_solid_add_face(g_solid *s, g_face *f) {
    g_face_vertex *c = f->corners;
    if (c) {
        do {
            varray_add_unique(s->vertices, c->vertex);
            c = c->next;
        } while (c != f->corners);
    }
    g_face_list_append(s->faces, f, &g_face::solid_next);
}

// Unless keep_selections is set, the face and all its corner vertices leave the selections, even
// vertices that other faces still use. The vertices themselves stay in the solid;
// g_solid_remove_unused_vertices drops them once no face uses them. The unlinking has to come
// before the free, as it needs the face's link.
void g_solid_delete_face(g_solid *s, g_face *f, bool keep_selections) {
    if (!keep_selections) {
        g_face_vertex *c = f->corners;
        if (c) {
            do {
                varray_remove_value(s->selected_vertices, c->vertex);
                c = c->next;
            } while (c != f->corners);
        }
        varray_remove_value(s->selected_faces, f);
    }
    g_face_list_unlink(s->faces, f, &g_face::solid_next);
    g_face_free(f);
}

g_vertex *g_solid_add_vertex(g_solid *s, const vector &pos) {
    g_vertex *v = g_vertex_create(pos);
    if (v) varray_add(s->vertices, v);
    return v;
}

static bool same_place(const vector &a, const vector &b) {
    // The axis tests are cheap and rule out distant pairs before the squared distance is worked
    // out. That distance then decides for offsets spread over several axes, each of which is small
    // enough by itself.
    return std::fabs(a.x - b.x) <= G_EPS && std::fabs(a.y - b.y) <= G_EPS &&
           std::fabs(a.z - b.z) <= G_EPS && vector_distance_squared(a, b) < G_EPS_SQ;
}

// Returns the first vertex in array order that counts as the same place, or appends a new one. The
// search reads each slot without a null test, hence the closing of holes up front. The found flag
// is optional, and the result is null if no vertex could be created.
g_vertex *g_solid_find_or_add_vertex(g_solid *s, const vector &pos, bool *found) {
    g_solid_close_vertex_holes(s);
    for (int i = 0; i < s->vertices.count; i++) {
        if (same_place(s->vertices.data[i]->pos, pos)) {
            if (found) *found = true;
            return s->vertices.data[i];
        }
    }
    if (found) *found = false;
    return g_solid_add_vertex(s, pos);
}

// --- bounds and placement

static bool vertex_box(const g_solid *s, vector &mn, vector &mx) {
    bool any = false;
    for (const g_vertex *v : s->vertices) {
        if (!v) continue;
        if (!any) mn = mx = v->pos;
        g_box_union(mn, mx, v->pos, v->pos);
        any = true;
    }
    // With no vertices the outputs stay as the caller set them. That is why g_solid_center and
    // g_solid_box_centre zero theirs beforehand, and why g_solid_calc_bounds keeps its previous
    // box.
    if (!any) return false;
    vector_sub_scalar_in_place(mn, G_EPS);
    vector_add_scalar_in_place(mx, G_EPS);
    return true;
}

// Builds an enclosing sphere in two passes: the first starts from the widest of the three
// axis-extreme pairs, the second grows the sphere for each vertex left outside. The result holds
// every vertex up to rounding but need not be the smallest such sphere, and it depends on vertex
// order.
void g_solid_calc_sphere(g_solid *s) {
    g_solid_close_vertex_holes(s);
    int n = s->vertices.count;
    if (!n) {
        s->radius = 0.0f;
        s->centre = {0, 0, 0};
        return;
    }
    g_vertex **v = s->vertices.data;
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (int i = 1; i < n; i++) {
        for (int k = 0; k < 3; k++) {
            if (v[i]->pos[k] < v[lo[k]]->pos[k]) lo[k] = i;
            if (v[i]->pos[k] > v[hi[k]]->pos[k]) hi[k] = i;
        }
    }
    int best = 0;
    // Starting below zero lets the first axis win even when all vertices coincide and each
    // distance is 0.
    float span = -1.0f;
    for (int k = 0; k < 3; k++) {
        float d = vector_distance_squared(v[lo[k]]->pos, v[hi[k]]->pos);
        if (d > span) {
            span = d;
            best = k;
        }
    }
    vector c = (v[lo[best]]->pos + v[hi[best]]->pos) * 0.5f;
    float r = std::sqrt(span) * 0.5f;
    for (int i = 0; i < n; i++) {
        float d = vector_distance(v[i]->pos, c);
        if (d > r) {
            // The new sphere spans from the far side of the old one to the vertex. With r = 2 and
            // a vertex at d = 4, nr is 3 and the centre moves (4 - 3) / 4 of the way, or 1 unit.
            // The vertex is then 3 away, and so is the old far side.
            float nr = (r + d) * 0.5f;
            // Move the centre towards the vertex so it lies on the new sphere.
            c = c + (v[i]->pos - c) * ((d - nr) / d);
            r = nr;
        }
    }
    s->centre = c;
    s->radius = r;
}

// The box carries a G_EPS margin on each side while the sphere has none. On an empty solid the
// sphere is zeroed but the box keeps its last values.
void g_solid_calc_bounds(g_solid *s) {
    vector mn, mx;
    if (vertex_box(s, mn, mx)) {
        s->bbox_min = mn;
        s->bbox_max = mx;
    }
    g_solid_calc_sphere(s);
}

static void recalc_faces(g_solid *s) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        g_face_calc_plane(f, nullptr);
}

// Redoes a lightmap surface's plane, axes and mapping for its moved face.
static void remap_lightmap(g_solid *s, g_face *f, const vector &shift) {
    // A lightmap index outside the array, such as the -1 that extract writes, means there is no
    // surface to update.
    if (f->attr.lightmap < 0 || f->attr.lightmap >= s->lightmap_surfaces.count) return;
    g_lightmap_surface *ls = s->lightmap_surfaces.data[f->attr.lightmap];
    // The shift is subtracted, matching how g_solid_center moved the vertices. The plane and the
    // axes are taken from the face afterwards, so g_face_calc_plane has to run first.
    ls->ref_points[0] -= shift;
    ls->ref_points[1] -= shift;
    ls->pl = f->pl;
    g_lightmap_projection_axes(f->pl.normal, ls->dropped_axis, ls->u_axis, ls->v_axis);
    float amin = 3.4028235e38f, amax = -3.4028235e38f, bmin = amin, bmax = amax;
    g_face_vertex *c = f->corners;
    if (!c || !ls->page) return;
    do {
        float a = c->vertex->pos[ls->u_axis], b = c->vertex->pos[ls->v_axis];
        amin = std::min(amin, a);
        amax = std::max(amax, a);
        bmin = std::min(bmin, b);
        bmax = std::max(bmax, b);
        c = c->next;
    } while (c != f->corners);
    float pw = (float)ls->page->width, ph = (float)ls->page->height;
    // A sliver face (no extent on an axis) keeps that axis' old mapping.
    if (pw > 0 && amax > amin) {
        // Maps the face's extent into the surface's rectangle with one texel of border on each
        // side. With a page 128 wide, x = 16, width = 10 and a face from 0 to 4, the scale is 8 /
        // 128 / 4 and the offset 17 / 128. The face then runs from texel 17 to texel 25 of a
        // rectangle covering 16 to 26.
        ls->u_scale = ((float)ls->width - 2.0f) / pw / (amax - amin);
        ls->u_offset = ((float)ls->x + 1.0f) / pw - ls->u_scale * amin;
    }
    if (ph > 0 && bmax > bmin) {
        ls->v_scale = ((float)ls->height - 2.0f) / ph / (bmax - bmin);
        ls->v_offset = ((float)ls->y + 1.0f) / ph - ls->v_scale * bmin;
    }
}

// Moves the middle of the vertex box to the origin and hands back the offset that was subtracted,
// so a caller can place the solid where it was. The sphere is then rebuilt about the origin, with
// the farthest vertex as its radius. An empty solid gives a zero offset.
void g_solid_center(g_solid *s, vector &centre) {
    g_solid_close_vertex_holes(s);
    vector mn{0, 0, 0}, mx{0, 0, 0};
    vertex_box(s, mn, mx);
    centre = (mn + mx) * 0.5f;
    float r2 = 0.0f;
    for (int i = 0; i < s->vertices.count; i++) {
        vector &p = s->vertices.data[i]->pos;
        p -= centre;
        r2 = std::max(r2, vector_length_squared(p));
    }
    s->bbox_min -= centre;
    s->bbox_max -= centre;
    s->radius = std::sqrt(r2);
    s->centre = {0, 0, 0};
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        g_face_calc_plane(f, nullptr);
        remap_lightmap(s, f, centre);
    }
}

// Subtracts v, so passing a point of the solid brings that point to the origin. Face planes depend
// on vertex positions and are redone after the move.
void g_solid_translate(g_solid *s, const vector &v) {
    g_solid_close_vertex_holes(s);
    for (int i = 0; i < s->vertices.count; i++)
        s->vertices.data[i]->pos -= v;
    s->bbox_min -= v;
    s->bbox_max -= v;
    recalc_faces(s);
    // The sphere's centre stays put, so its radius grows by the length of the move: a vertex
    // within the old radius of that centre is still within radius plus length afterwards. Moving
    // by (3, 4, 0) adds 5. Repeated moves keep adding, even back and forth, until
    // g_solid_calc_sphere fits the sphere anew.
    s->radius += vector_length(v);
}

// Averages the vertices, not the volume, so densely divided areas weigh more. The divisor is the
// count without holes, and an empty solid gives the origin.
void g_solid_vertex_centroid(const g_solid *s, vector &out) {
    out = {0, 0, 0};
    for (const g_vertex *v : s->vertices)
        if (v) out += v->pos;
    if (int n = g_solid_vertex_count(s)) out *= 1.0f / (float)n;
}

void g_solid_center_on_centroid(g_solid *s) {
    vector c;
    g_solid_vertex_centroid(s, c);
    g_solid_translate(s, c);
}

void g_solid_box_centre(const g_solid *s, vector &out) {
    vector mn{0, 0, 0}, mx{0, 0, 0};
    vertex_box(s, mn, mx);
    out = (mn + mx) * 0.5f;
}

void g_solid_flip_faces(g_solid *s) {
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        g_face_flip(f);
}

// --- copy

static bool all_detail(const g_vertex *v) {
    // A vertex without faces passes as detail, since nothing speaks against it.
    for (int i = 0; i < v->faces.count; i++)
        if (!g_face_is_detail(v->faces.data[i])) return false;
    return true;
}

static int count_corners(const g_solid *s) {
    int n = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        n += g_face_num_vertices(f);
    return n;
}

// Pool space is checked before anything is built, so a null result leaves no half-made copy
// behind. Vertices, faces, both of their selections and the face groups are carried over here.
// Each source vertex's work_slot holds its copy while the faces are copied, and keeps that pointer
// afterwards.
g_solid *g_solid_copy(g_solid *s, bool weld) {
    g_solid_close_vertex_holes(s);
    if (g_vertex_pool_free_count() < s->vertices.count ||
        g_face_pool_free_count() < s->faces.count ||
        g_face_vertex_pool_free_count() < count_corners(s))
        return nullptr;
    g_solid *d = g_solid_new();
    if (!s->vertices.count) return d;
    // Sorting by x puts vertices that could weld close together, so the backward search below can
    // stop early. It reorders the source solid as well, which may break the serial order
    // vertex_index prefers.
    std::stable_sort(s->vertices.data, s->vertices.data + s->vertices.count,
                     [](const g_vertex *a, const g_vertex *b) { return a->pos.x < b->pos.x; });
    for (int i = 0; i < s->vertices.count; i++)
        s->vertices.data[i]->work_slot = nullptr;
    for (int i = 0; i < s->vertices.count; i++) {
        g_vertex *v = s->vertices.data[i];
        g_vertex *copy = nullptr;
        if (weld) {
            bool detail = all_detail(v);
            // The search ends at the first vertex more than G_EPS behind in x. Taking the
            // neighbour's work_slot, not a new copy, makes welds chain: if B welds to A and C to
            // B, all three share A's copy even when A and C are farther apart than one weld
            // reaches. Vertices of detail faces alone are not welded to the others, which keeps
            // detail separate from structure.
            for (int j = i - 1; j >= 0 && v->pos.x - s->vertices.data[j]->pos.x <= G_EPS; j--) {
                g_vertex *o = s->vertices.data[j];
                if (same_place(o->pos, v->pos) && all_detail(o) == detail) {
                    copy = (g_vertex *)o->work_slot;
                    break;
                }
            }
        }
        if (!copy) copy = g_solid_add_vertex(d, v->pos);
        v->work_slot = copy;
    }
    for (int i = 0; i < s->selected_vertices.count; i++)
        if (s->selected_vertices.data[i]->work_slot)
            varray_add(d->selected_vertices, (g_vertex *)s->selected_vertices.data[i]->work_slot);
    // Faces have no work_slot in use here, so this map leads from a source face to its copy when
    // the face selection is translated.
    std::unordered_map<const g_face *, g_face *> copies;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        g_face *c = g_face_copy_to_solid(f, d);
        if (c) copies[f] = c;
    }
    for (int i = 0; i < s->selected_faces.count; i++) {
        auto it = copies.find(s->selected_faces.data[i]);
        if (it != copies.end()) varray_add(d->selected_faces, it->second);
    }
    // The new groups start with just id and speeds. Their faces are left to
    // g_face_group_collect_all, which is why it runs after both groups and faces exist.
    for (int i = 0; i < s->face_groups.count; i++) {
        g_face_group *g = g_face_group_new();
        g->id = s->face_groups.data[i]->id;
        g->u_speed = s->face_groups.data[i]->u_speed;
        g->v_speed = s->face_groups.data[i]->v_speed;
        varray_add(d->face_groups, g);
    }
    g_face_group_collect_all(d);
    g_solid_calc_bounds(d);
    return d;
}

// --- pieces

// Floods 'label' from seed over shared vertices to unlabelled faces that
// pass 'spread'; returns the number of faces labelled.
template <typename Pred> static int flood(g_face *seed, int label, g_face **stack, Pred spread) {
    // The caller has to set labels to -1 and clear the visited flags before the first flood.
    // Neither is reset between floods with the same test: once a vertex has been visited, each of
    // its faces that passes the test is labelled, so looking at it again would find nothing.
    int top = 0, n = 1;
    seed->attr.label = label;
    stack[top++] = seed;
    while (top) {
        g_face *f = stack[--top];
        g_face_vertex *c = f->corners;
        if (!c) continue;
        do {
            g_vertex *v = c->vertex;
            if (!v->visited) {
                v->visited = 1;
                for (int i = 0; i < v->faces.count; i++) {
                    g_face *o = v->faces.data[i];
                    if (o->attr.label == -1 && spread(o)) {
                        // The label is set when a face is pushed, not when it is popped. Otherwise
                        // two shared vertices could push the same face twice and run past the end
                        // of the stack.
                        o->attr.label = label;
                        stack[top++] = o;
                        n++;
                    }
                }
            }
            c = c->next;
        } while (c != f->corners);
    }
    return n;
}

static void clear_visited(g_solid *s) {
    for (g_vertex *v : s->vertices)
        if (v) v->visited = 0;
}

// Leaves labels 0 to the returned count minus 1 on the faces, overwriting earlier labels. Faces
// belong together when they share a vertex object; corners that merely lie in the same place do
// not connect them.
int g_solid_count_pieces(g_solid *s) {
    if (!s->faces.count) return 0;
    clear_visited(s);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        f->attr.label = -1;
    // Each face is pushed once, so one slot per face is enough.
    g_face **stack = new g_face *[s->faces.count];
    int labels = 0;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.label == -1) flood(f, labels++, stack, [](const g_face *) { return true; });
    delete[] stack;
    return labels;
}

// Says where a search may start, not where it may go. The flood itself passes through any solid
// face, so one in a detail or sky room is still labelled when it hangs on a piece that was started
// elsewhere.
static bool seeds_loose_search(const g_face *f) {
    return g_face_is_solid(f) && f->room && !f->room->detail && !f->room->sky;
}

// Finds pieces detached from the largest one. On a full run the loose pieces end up labelled 0 to
// the returned count minus 1 and all other faces -1. With fewer than two pieces it returns 0
// before renumbering, and a single piece then keeps label 0.
int g_solid_count_loose_pieces(g_solid *s) {
    if (!s->faces.count || !s->rooms.count) return 0;
    clear_visited(s);
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        f->attr.label = -1;
    g_face **stack = new g_face *[s->faces.count];
    varray<int> sizes;
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (f->attr.label != -1 || !seeds_loose_search(f)) continue;
        varray_add(sizes, flood(f, sizes.count, stack, g_face_is_solid));
    }
    delete[] stack;
    int n = sizes.count;
    if (n < 2) return 0;
    int main = 0;
    for (int i = 1; i < n; i++)
        if (sizes.data[i] > sizes.data[main]) main = i;
    // The main body takes the last label.
    int last = n - 1;
    if (main != last) {
        for (g_face *f = s->faces.first; f; f = f->solid_next) {
            if (f->attr.label == main)
                f->attr.label = last;
            else if (f->attr.label == last)
                f->attr.label = main;
        }
    }
    // Closes the gaps left by pieces that fail the loose test. With sizes 5, 40 and 3, the body of
    // 40 swaps to label 2 and pieces 0 and 1 are tested. If just piece 1 is loose, renum is -1, 0,
    // -1 and the result is 1. The renumbering waits until the tests are done, as they look faces
    // up by their old labels.
    int *renum = new int[n];
    int loose = 0;
    for (int l = 0; l < last; l++)
        renum[l] = g_solid_piece_is_loose(s, l) ? loose++ : -1;
    renum[last] = -1;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.label >= 0) f->attr.label = renum[f->attr.label];
    delete[] renum;
    return loose;
}

// Label -1 takes in every face. The box comes from the faces' stored boxes and gets a G_EPS
// margin; if no face matches, what is left is that margin around the origin.
void g_solid_piece_bbox(const g_solid *s, int label, vector &mn, vector &mx) {
    bool first = true;
    mn = mx = {0, 0, 0};
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (label != -1 && f->attr.label != label) continue;
        if (first) {
            mn = f->bbox_min;
            mx = f->bbox_max;
            first = false;
        } else {
            g_box_union(mn, mx, f->bbox_min, f->bbox_max);
        }
    }
    vector_sub_scalar_in_place(mn, G_EPS);
    vector_add_scalar_in_place(mx, G_EPS);
}

bool g_solid_piece_is_loose(g_solid *s, int label) {
    varray<g_face *> piece;
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        if (f->attr.label == label) varray_add(piece, f);
    return g_faces_are_loose(piece.data, piece.count);
}

// Looks at the piece from outside: a ray starts well off one face and runs back along its normal,
// and the class of its nearest hit decides. The first face whose ray gives no ambiguous test
// settles the matter for the whole piece. No faces, or ambiguous rays from all of them, give
// false.
bool g_faces_are_loose(g_face *const *faces, int count) {
    if (count <= 0) return false;
    vector mn = faces[0]->bbox_min, mx = faces[0]->bbox_max;
    for (int i = 1; i < count; i++)
        g_box_union(mn, mx, faces[i]->bbox_min, faces[i]->bbox_max);
    vector_sub_scalar_in_place(mn, G_EPS);
    vector_add_scalar_in_place(mx, G_EPS);
    float e = (mx.x - mn.x) + (mx.y - mn.y) + (mx.z - mn.z);
    for (int i = 0; i < count; i++) {
        const g_face *f = faces[i];
        // The sum of the box sides is at least its diagonal, so the start lies outside the piece
        // whichever way the normal points. For a 4 by 2 by 1 box it is about 7, and the ray of
        // about 8 reaches 1 unit past the face's centroid.
        vector o = g_face_get_centroid(f) + f->pl.normal * e;
        g_ray r;
        g_ray_init(r, nullptr, o, -f->pl.normal, e + 1.0f);
        g_ray_scan scan(r);
        bool ambiguous = false;
        for (int j = 0; j < count && !ambiguous; j++)
            if (scan.test(faces[j])) ambiguous = true;
        if (!ambiguous) return g_ray_get_class(r) == 1;
    }
    return false;
}

// Where a vertex stands in the solid's array: found by its serial, which
// the array keeps in order (empty slots stepped over), or by a walk should
// that order not hold.
static int vertex_index(const g_solid *s, const g_vertex *v) {
    g_vertex *const *d = s->vertices.data;
    int lo = 0, hi = s->vertices.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        int at = mid;
        while (at < hi && !d[at])
            at++;
        // With serials 2, empty, empty, 7, 9, a search for 2 probes slot 2, steps to 7 and cuts hi
        // to 2. It then probes slot 1, finds nothing below hi and cuts hi to 1, and finally meets
        // 2 in slot 0. Cutting to mid and not to at is what keeps empty slots from being probed
        // again.
        if (at == hi || d[at]->serial > v->serial) {
            hi = mid; // mid..at are empty
        } else if (d[at]->serial < v->serial) {
            lo = at + 1;
        } else {
            if (d[at] == v) return at;
            // An equal serial on another vertex means the order cannot be relied on, so the full
            // walk decides.
            break;
        }
    }
    for (int i = 0; i < s->vertices.count; i++)
        if (d[i] == v) return i;
    return -1;
}

// Packs the array in place and keeps its order, so the search by serial still works afterwards.
// Vertex indices taken before the call no longer hold. The early return relies on vertex_holes
// matching the number of null slots.
void g_solid_close_vertex_holes(g_solid *s) {
    if (!s->vertex_holes) return;
    g_vertex **d = s->vertices.data;
    int n = 0;
    for (int i = 0; i < s->vertices.count; i++)
        if (d[i]) d[n++] = d[i];
    s->vertices.count = n;
    s->vertex_holes = 0;
}

int g_solid_vertex_count(const g_solid *s) {
    return s->vertices.count - s->vertex_holes;
}

// Frees those of the given vertices that no face uses; vertices still in use, or not in this
// solid, are passed over. The list may name a vertex more than once. Slots become holes instead of
// being closed one by one, so the indices gathered here stay valid throughout the loop.
void g_solid_remove_unused_vertices(g_solid *s, g_vertex *const *vertices, int count) {
    std::vector<int> gone;
    const int stamp = g_vertex_new_stamp();
    for (int i = 0; i < count; i++) {
        g_vertex *v = vertices[i];
        // The fresh stamp marks vertices already seen in this call, so a repeated entry is not put
        // in gone twice and freed twice.
        if (v->scratch == stamp) continue;
        v->scratch = stamp;
        if (v->faces.count == 0) {
            int at = vertex_index(s, v);
            if (at >= 0) gone.push_back(at);
        }
    }
    // Freed in the array's order, which the pool hands them out again in.
    std::sort(gone.begin(), gone.end());
    for (int at : gone) {
        g_vertex *v = s->vertices.data[at];
        varray_remove_value(s->selected_vertices, v);
        g_vertex_free(v);
        s->vertices.data[at] = nullptr;
    }
    s->vertex_holes += (int)gone.size();
    // Closing up once a quarter of the slots are empty moves each slot
    // a few times over its life, however long the array.
    if (4 * s->vertex_holes > s->vertices.count) g_solid_close_vertex_holes(s);
}

// The piece's faces in the solid's list order, found by a walk that stops
// once it has met count of them (all of them for count -1).
static std::vector<g_face *> faces_with_label(g_solid *s, int label, int count) {
    std::vector<g_face *> out;
    for (g_face *f = s->faces.first; f && (count < 0 || (int)out.size() < count); f = f->solid_next)
        if (f->attr.label == label) out.push_back(f);
    return out;
}

// Moves a piece into a new solid and leaves the source whole. Faces in the piece's main room, the
// one with the lowest index, are deleted. A face in another room stays and gets a flipped twin in
// the main room, and the pair becomes a portal where the piece was. Pool space is checked for the
// worst case first, so 10 faces with 40 corners ask for 20 faces, 80 corners and 40 vertices; a
// null result leaves the source untouched.
static g_solid *extract(g_solid *s, int label, int count) {
    const std::vector<g_face *> piece = faces_with_label(s, label, count);
    int corners = 0;
    g_room *main_room = nullptr;
    for (g_face *f : piece) {
        corners += g_face_num_vertices(f);
        if (f->room && (!main_room || f->room->index < main_room->index)) main_room = f->room;
    }
    const int faces = (int)piece.size();
    // A copy of each face, plus a flipped copy for faces of other rooms.
    if (g_face_pool_free_count() < 2 * faces || g_face_vertex_pool_free_count() < 2 * corners ||
        g_vertex_pool_free_count() < corners)
        return nullptr;
    // Only the piece's vertices are copied; those may be left unused.
    std::vector<g_vertex *> released;
    // A slot left over from an earlier copy could point into another solid, so it is cleared
    // before the faces are copied. The list gathers a vertex once per corner; the stamp in
    // g_solid_remove_unused_vertices takes care of the repeats.
    for (g_face *f : piece)
        FOR_CORNERS(f, c) {
            c->vertex->work_slot = nullptr;
            released.push_back(c->vertex);
        }
    g_solid *d = g_solid_new();
    std::vector<g_face *> backs;
    for (g_face *f : piece) {
        g_face *copy = g_face_copy_to_solid(f, d);
        if (copy && f->attr.lightmap >= 0 && f->attr.lightmap < s->lightmap_surfaces.count) {
            g_lightmap_surface *src = s->lightmap_surfaces.data[f->attr.lightmap];
            g_lightmap_surface *ls = g_lightmap_surface_new(d);
            // The assignment below overwrites the whole surface, including its place in the new
            // solid's array, so the index is kept aside and put back.
            int index = ls->index;
            *ls = *src;
            ls->index = index;
            copy->attr.lightmap = (int16_t)index;
            // The lightmap goes with the copy. A face that stays behind as a portal has to stop
            // referring to it, and this happens before the flipped twin is made from the face.
            f->attr.lightmap = -1;
        }
        // This also covers a piece whose faces have no room at all: main_room is then null and
        // every face is simply deleted. The group has to let go of the face before it is freed.
        if (f->room == main_room) {
            g_face_group_drop_face(s, f);
            g_solid_delete_face(s, f, false);
            continue;
        }
        g_face *back = g_face_copy_flipped(f);
        if (!back) continue;
        // The twin belongs to what remains, so it must not count as part of the piece. Appending
        // it to the solid's list does not disturb this loop, which walks the list gathered
        // beforehand.
        back->attr.label = -1;
        g_face_group_add_face(s, back);
        g_face_list_append(s->faces, back, &g_face::solid_next);
        g_room_add_face(main_room, back);
        g_room *room = f->room;
        g_solid_add_portal_face(s, f, room, main_room);
        g_solid_add_portal_face(s, back, main_room, room);
        if (!g_face_is_liquid_surface(back)) backs.push_back(back);
    }
    // The flipped copies join the main room's tree, so that every face of
    // a room with a tree stays findable through it.
    if (main_room && main_room->tree)
        g_bbox_add_faces(main_room->tree, backs.data(), (int)backs.size());
    g_solid_calc_bounds(d);
    // Has to wait until the loop is done, since a vertex counts as unused just when its last face
    // is gone.
    g_solid_remove_unused_vertices(s, released.data(), (int)released.size());
    return d;
}

// Searches the whole face list and refits the source's bounds to what remains.
g_solid *g_solid_extract_piece(g_solid *s, int label) {
    g_solid *d = extract(s, label, -1);
    if (d) g_solid_calc_bounds(s);
    return d;
}

// For callers that know the piece's face count: the walk stops as soon as that many are found, and
// a count below the real one leaves faces behind. The source's bounds are not refitted, so a
// caller taking out several pieces can do that once at the end.
g_solid *g_solid_extract_found_piece(g_solid *s, int label, int count) {
    return extract(s, label, count);
}

// --- mass

float g_solid_calc_mass_props(g_solid *s, vector &com, matrix &inv_inertia, float density) {
    // Estimates mass from a grid of 4 by 4 by 4 cubes around the origin, so the solid's box should
    // be centred there before the call. One upward ray per column marks where it enters and leaves
    // the solid, the marks are filled in between, and the filled quarters are summed. The solid is
    // then moved so that its centre of mass lies at the origin, and the inertia is taken about
    // that point.
    vector ext = s->bbox_max - s->bbox_min;
    // The longest side sets the cell size. An 8 by 4 by 2 box gives cells of 2 and columns at -3,
    // -1, 1 and 3; in y the column at 3 is skipped because the box ends at 2.
    float cell = std::max(ext.x, std::max(ext.y, ext.z)) / 4.0f;
    // A solid wider than the float range has no grid (and no cell size).
    if (!std::isfinite(cell)) cell = 0.0f;
    std::memset(s->mass_grid, 0, sizeof s->mass_grid);
    auto cell_at = [&](int i, int j, int k) -> uint8_t & {
        return s->mass_grid[i * 16 + j * 4 + k];
    };
    if (cell > 0.0f) {
        for (int i = 0; i < 4 && -1.5f * cell + (float)i * cell < s->bbox_max.x; i++) {
            for (int j = 0; j < 4 && -1.5f * cell + (float)j * cell < s->bbox_max.y; j++) {
                vector a{-1.5f * cell + (float)i * cell, -1.5f * cell + (float)j * cell,
                         -2.0f * cell};
                vector b{a.x, a.y, 2.0f * cell};
                vector d = b - a;
                for (g_face *f = s->faces.first; f; f = f->solid_next) {
                    if (a.x < f->bbox_min.x || a.x > f->bbox_max.x || a.y < f->bbox_min.y ||
                        a.y > f->bbox_max.y)
                        continue;
                    float den = vector_dot(f->pl.normal, d);
                    if (den == 0.0f) continue;
                    float t = -plane_dist(f->pl, a) / den;
                    if (t < 0.0f || t > 1.0f) continue;
                    if (!g_face_point_inside(f, a + d * t)) continue;
                    // A hit at the very top would fall outside the column.
                    int k = std::min(3, (int)std::floor(4.0f * t));
                    int q = std::min(3, (int)std::floor((4.0f * t - (float)k) * 4.0f));
                    if (f->pl.normal.z <= 0.0f)
                        cell_at(i, j, k) |= (uint8_t)(1 << q);
                    else
                        cell_at(i, j, k) |= (uint8_t)(1 << (q + 4));
                }
                // Carries each entry upwards until a quarter with an exit is met, crossing into
                // the next cell after quarter 3. An entry at cell 0 quarter 2 with an exit at cell
                // 1 quarter 1 fills four quarters, one whole cell. The quarter holding the exit
                // counts as filled, and the order from bottom to top is what lets the carry run
                // on.
                for (int k = 0; k < 4; k++) {
                    for (int q = 0; q < 4; q++) {
                        uint8_t &c = cell_at(i, j, k);
                        if ((c & (1 << q)) && !(c & (1 << (q + 4)))) {
                            if (q < 3)
                                c |= (uint8_t)(1 << (q + 1));
                            else if (k < 3)
                                cell_at(i, j, k + 1) |= 1;
                        }
                    }
                }
            }
        }
    }
    // The sums are taken in cells and without the unit mass, in double: the
    // unit mass overflows a float once a solid is some 3e13 wide and the
    // moments long before, and a NaN centre of mass would move every vertex
    // of the solid to NaN.
    auto fraction = [&](int i, int j, int k) {
        uint8_t c = cell_at(i, j, k);
        return (double)((c & 1) + ((c >> 1) & 1) + ((c >> 2) & 1) + ((c >> 3) & 1)) / 4.0;
    };
    auto for_each_cell = [](auto &&f) {
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                for (int k = 0; k < 4; k++)
                    f(i, j, k, std::array<double, 3>{-1.5 + i, -1.5 + j, -1.5 + k});
    };
    double filled = 0.0, centre[3] = {0, 0, 0};
    for_each_cell([&](int i, int j, int k, const std::array<double, 3> &p) {
        const double f = fraction(i, j, k);
        filled += f;
        for (int a = 0; a < 3; a++)
            centre[a] += p[a] * f;
    });
    const double unit = (double)cell * cell * cell * density;
    const double mass = filled * unit;
    // The test on mass also guards the division, as a grid with nothing filled has no centre and
    // stays at the origin.
    for (double &c : centre)
        c = mass > 0.0 ? c / filled : 0.0;
    com = {(float)(centre[0] * cell), (float)(centre[1] * cell), (float)(centre[2] * cell)};
    s->mass_cell_size = cell;
    // Where the centre of cell (0, 0, 0) lies once the translation below has brought the centre of
    // mass to the origin.
    s->mass_origin = {-1.5f * cell - com.x, -1.5f * cell - com.y, -1.5f * cell - com.z};
    g_solid_translate(s, com);
    double I[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for_each_cell([&](int i, int j, int k, const std::array<double, 3> &at) {
        const double m = fraction(i, j, k);
        const double x = at[0] - centre[0], y = at[1] - centre[1], z = at[2] - centre[2];
        // Each cell acts as a point mass at its centre, without any inertia of its own. A single
        // filled cell therefore gives an all-zero tensor, which the test on det below keeps from
        // being inverted.
        I[0][0] += m * (y * y + z * z);
        I[1][1] += m * (x * x + z * z);
        I[2][2] += m * (x * x + y * y);
        I[0][1] -= m * x * y;
        I[0][2] -= m * x * z;
        I[1][2] -= m * y * z;
    });
    I[1][0] = I[0][1];
    I[2][0] = I[0][2];
    I[2][1] = I[1][2];
    // The tensor is I x unit x cell², so its inverse is I's inverse over
    // that; a singular one stays as it is, as the matrix inversion leaves it.
    const double scale = unit * cell * cell;
    auto minor = [&](int r0, int c0, int r1, int c1) {
        return I[r0][c0] * I[r1][c1] - I[r0][c1] * I[r1][c0];
    };
    const double det =
        I[0][0] * minor(1, 1, 2, 2) - I[0][1] * minor(1, 0, 2, 2) + I[0][2] * minor(1, 0, 2, 1);
    const bool invertible = det != 0.0 && scale > 0.0 && std::isfinite(scale);
    // Values past the float range stop at its limit instead of turning into infinity.
    auto to_float = [](double v) {
        return (float)std::clamp(v, -(double)FLT_MAX, (double)FLT_MAX);
    };
    for (int r = 0; r < 3; r++) {
        float row[3];
        for (int c = 0; c < 3; c++) {
            // The cofactor of (c, r): rows other than c, columns other than r.
            const double cofactor =
                ((r + c) % 2 ? -1.0 : 1.0) *
                minor(c == 0 ? 1 : 0, r == 0 ? 1 : 0, c == 2 ? 1 : 2, r == 2 ? 1 : 2);
            row[c] = to_float(invertible ? cofactor / det / scale : I[r][c] * scale);
        }
        inv_inertia[r] = {row[0], row[1], row[2]};
    }
    if (mass > 0.0) return to_float(mass);
    // When no quarter was filled, for instance because a thin solid slips between the rays, half
    // the box volume stands in. An 8 by 4 by 2 box at density 1 gives 32. The extents were read
    // before the move, which does not change them.
    return to_float(density * (double)ext.x * ext.y * ext.z * 0.5);
}

// --- rooms

g_room *g_solid_find_room_by_id(const g_solid *s, int id) {
    for (int i = 0; i < s->rooms.count; i++)
        if (s->rooms.data[i]->id == id) return s->rooms.data[i];
    return nullptr;
}

void g_solid_reset_detail_stamps(g_solid *s) {
    for (int i = 0; i < s->detail_rooms.count; i++)
        s->detail_rooms.data[i]->frame_stamps[0] = s->detail_rooms.data[i]->frame_stamps[1] = -1;
}

void g_solid_clear_room_visible(g_solid *s) {
    for (int i = 0; i < s->rooms.count; i++)
        s->rooms.data[i]->visible = 0;
}

// Boxes that just touch count as meeting.
static bool boxes_meet(const vector &amin, const vector &amax, const vector &bmin,
                       const vector &bmax) {
    for (int k = 0; k < 3; k++)
        if (amax[k] < bmin[k] || amin[k] > bmax[k]) return false;
    return true;
}

// Only a yes or no is needed, so the walk ends at the first plain face crossed. A node whose box
// misses the segment is dropped with everything below it, which relies on a node's box enclosing
// its children. The box overlap test is the cheaper one and goes first.
static bool tree_crossed(const g_bbox *root, const vector &from, const vector &to,
                         const vector &smin, const vector &smax) {
    varray<const g_bbox *> stack;
    varray_add(stack, root);
    bool hit = false;
    vector d = to - from;
    while (stack.count && !hit) {
        const g_bbox *n = stack.data[--stack.count];
        if (!boxes_meet(n->min, n->max, smin, smax) ||
            !g_segment_hits_box(from, to, n->min, n->max))
            continue;
        for (g_face *f = n->faces.first; f && !hit; f = f->tree_next) {
            if (!g_face_is_plain(f) || !boxes_meet(f->bbox_min, f->bbox_max, smin, smax)) continue;
            float den = vector_dot(f->pl.normal, d);
            if (den == 0.0f) continue;
            float t = -plane_dist(f->pl, from) / den;
            if (std::fabs(t) <= 1.0001f && g_face_point_inside(f, from + d * t)) hit = true;
        }
        if (n->left) varray_add(stack, (const g_bbox *)n->left);
        if (n->right) varray_add(stack, (const g_bbox *)n->right);
    }
    return hit;
}

// With a room given, just that room is searched; without one, all normal rooms are. Both go
// through the trees, so a room without a tree reports no crossing. The G_EPS margin gives a
// segment along an axis a box with some thickness.
bool g_solid_segment_crosses_faces(g_solid *s, g_room *room, const vector &from, const vector &to) {
    vector smin = from, smax = from;
    g_box_union(smin, smax, to, to);
    vector_sub_scalar_in_place(smin, G_EPS);
    vector_add_scalar_in_place(smax, G_EPS);
    if (room) return room->tree && tree_crossed(room->tree, from, to, smin, smax);
    for (int i = 0; i < s->normal_rooms.count; i++) {
        g_room *r = s->normal_rooms.data[i];
        if (r->tree && tree_crossed(r->tree, from, to, smin, smax)) return true;
    }
    return false;
}

// Avoids the costly room search for small moves: while no plain face lies between the two points,
// the room at the start is still the room at the end. The hint therefore has to be the room that
// holds from. A move of zero length keeps it without any test.
g_room *g_solid_find_room(g_solid *s, g_room *hint, const vector &from, const vector &to) {
    if (!hint) return g_solid_find_room_at(s, to);
    if (vector_distance_squared(from, to) > 0.0f &&
        g_solid_segment_crosses_faces(s, nullptr, from, to))
        return g_solid_find_room_at(s, to);
    return hint;
}

// Ends the ray a margin past its best hit. A face farther than the hit by
// more than the test's tolerance loses to it and is not looked at for a
// hit near its edges either, so the trees need not be searched past it;
// the margin holds that tolerance and the rounding of the float end point
// far from the origin.
static void clip_room_ray(g_ray &r) {
    // With a hit at 100 and a largest origin coordinate of 900, scale is 1000 and the margin is 3
    // G_EPS plus 0.01. The comparison below means the ray can be shortened but not lengthened.
    float scale = std::max({std::fabs(r.origin.x), std::fabs(r.origin.y), std::fabs(r.origin.z)}) +
                  r.hit_dist;
    float reach = r.hit_dist + 3.0f * G_EPS + 1e-5f * scale;
    if (!(reach < r.length)) return;
    r.length = reach;
    r.end = r.origin + r.dir * reach;
}

// Tests the ray against the plain faces of every normal, non-sky room; true
// when a test was ambiguous (the caller decides whether to retry). The
// rooms' trees are walked together, the node the ray enters first first,
// and the walk ends at the first node that begins past the ray's end, which
// each hit pulls in: the ray spans the level, and a walk in the trees' own
// order meets the nodes along all of it before a hit cuts it short.
static bool cast_room_ray(g_solid *s, g_ray &r, bool skip_ambiguous) {
    g_ray_scan scan(r);
    bool ambiguous = false;
    auto test = [&](g_face *f) {
        if (!g_face_is_plain(f)) return;
        const g_face *had = r.hit_face;
        if (scan.test(f) && !skip_ambiguous) ambiguous = true;
        // The scan's return value reports ambiguity, not a hit, so a new best hit shows as a
        // change of hit_face. The scan has to be told about the moved end before it tests another
        // face.
        if (r.hit_face != had) {
            clip_room_ray(r);
            scan.end_moved();
        }
    };
    struct step {
        float at; // where the ray enters the node's box
        int order;
        const g_bbox *node;
    };
    std::vector<step> heap;
    // The standard heap keeps its largest element on top, so the comparison is reversed to bring
    // up the nearest node. Equal distances go by order of pushing, which makes the result
    // repeatable.
    auto later = [](const step &x, const step &y) {
        return x.at != y.at ? x.at > y.at : x.order > y.order;
    };
    int order = 0;
    auto push = [&](const g_bbox *n) {
        float enter;
        if (!g_segment_enters_box(r.origin, r.end, n->min, n->max, enter)) return;
        // The entry is a fraction of the ray's present length, and that length shrinks with each
        // hit. Storing a distance keeps entries from different moments comparable: 0.5 on a ray of
        // 80 is kept as 40, and is rightly past the end once a hit has cut the ray to 30.
        heap.push_back({enter * r.length, order++, n});
        std::push_heap(heap.begin(), heap.end(), later);
    };
    for (int i = 0; i < s->normal_rooms.count && !ambiguous; i++) {
        g_room *room = s->normal_rooms.data[i];
        if (room->sky) continue;
        if (room->tree) {
            push(room->tree);
            continue;
        }
        // A room without a tree has its faces tested at once, before the heap is walked, and a hit
        // here already shortens the ray for the trees.
        for (g_face *f = room->faces.first; f && !ambiguous; f = f->room_next)
            test(f);
    }
    while (!heap.empty() && !ambiguous) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const step next = heap.back();
        heap.pop_back();
        // The rest begin past the end; the box test below has the last
        // word on a rounding's worth.
        if (next.at > r.length * (1.0f + 1e-5f)) break;
        const g_bbox *n = next.node;
        // The ray may have been cut since this node was pushed, so the box is tested again with
        // the present end.
        if (!g_ray_hits_box(r, n->min, n->max)) continue;
        for (g_face *f = n->faces.first; f && !ambiguous; f = f->tree_next)
            test(f);
        if (n->left) push(n->left);
        if (n->right) push(n->right);
    }
    return ambiguous;
}

// Casts a ray from p and takes the room of the nearest plain face it hits. No hit, or a hit of
// class 2, means the point lies in no room.
g_room *g_solid_find_room_at(g_solid *s, const vector &p) {
    float k = 0.9753f;
    // The sum of the box sides is at least its diagonal, so a ray starting inside the box reaches
    // out of it in any direction.
    float len = (s->bbox_max.x - s->bbox_min.x) + (s->bbox_max.y - s->bbox_min.y) +
                (s->bbox_max.z - s->bbox_min.z) + G_EPS;
    const vector up{0, 1, 0};
    g_ray r;
    int retries = 0;
    for (;;) {
        g_ray_init(r, nullptr, p, g_csg_ray_direction(up, k), len);
        // Each ambiguous cast tilts the ray by lowering k. After 14 retries k is about -0.926, and
        // the fifteenth would reach about -1.06 and is held at -1. From then on ambiguity is
        // ignored, so that cast is accepted whatever it meets and the loop ends after at most 16
        // casts.
        bool skip = retries >= 15;
        if (!cast_room_ray(s, r, skip)) break;
        retries++;
        k = std::max(-1.0f, k - 0.13579f);
    }
    if (r.hit_face && g_ray_get_class(r) != 2) return r.hit_face->room;
    return nullptr;
}
