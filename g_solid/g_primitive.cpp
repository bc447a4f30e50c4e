/*
 * Builds simple solids from vertices and corner rings. A maker adds vertices or starts from an
 * n-gon, joins them with faces that share those vertices, and passes the solid to finish, which
 * computes the planes, moves the reference point to the origin and puts the faces into a single
 * room. The order of a face's corners decides which side it looks to, so a reversed ring is the
 * same face seen from behind.
 */
#include "g_solid/g_primitive.h"

#include "g_solid/delvecut_texture.h"
#include "g_solid/face.h"
#include "g_solid/g_edit/g_edit.h"
#include "g_solid/g_edit/g_edit_solid.h"
#include "g_solid/room.h"
#include "g_solid/solid.h"
#include "g_solid/vertex.h"

#include <cmath>
#include <vector>

namespace {

g_face_attributes default_attributes() {
    g_face_attributes a;
    g_face_attributes_init(a);
    return a;
}

// Corner order sets the facing. The texture and lightmap coordinates start at 0 and no plane is
// computed, so a face from here is not complete until finish has run.
g_face *add_face(g_solid *s, std::initializer_list<g_vertex *> corners) {
    g_face *f = g_solid_new_face(s, default_attributes());
    for (g_vertex *v : corners)
        g_face_add_corner(f, v, 0, 0, 0, 0);
    return f;
}

// Returns the vertex pointers in ring order, not copies, so faces built on them share corners with
// f.
std::vector<g_vertex *> ring_vertices(const g_face *f) {
    std::vector<g_vertex *> out;
    for (g_face_vertex *c : g_edit_face_corners(f))
        out.push_back(c->vertex);
    return out;
}

// Finish, move the reference point to the origin, one room, texture, tree.
g_solid *finish(g_solid *s, const vector &reference) {
    // The planes wait until here because add_face computes none and the grid box still moves
    // vertices after its faces exist.
    for (g_face *f = s->faces.first; f; f = f->solid_next)
        g_face_calc_plane(f, nullptr);
    g_solid_translate(s, reference);
    return g_solid_make_one_room(s, true);
}

// A copy of a lone face with its ring reversed, on the same vertices.
g_face *reversed_copy(g_face *f) {
    // The new face refers to the same vertices; walking the corners backwards flips its normal,
    // and the coordinates travel with their corners.
    g_face *r = g_face_create(f->attr);
    auto ring = g_edit_face_corners(f);
    for (auto it = ring.rbegin(); it != ring.rend(); ++it)
        g_face_add_corner(r, (*it)->vertex, (*it)->u, (*it)->v, (*it)->lu, (*it)->lv);
    g_face_calc_plane(r, nullptr);
    return r;
}

} // namespace

g_solid *g_solid_make_one_room(g_solid *s, bool texture) {
    // The room is created from the solid's box, so the bounds have to be current first.
    g_solid_calc_bounds(s);
    g_room *room = g_room_new(s, s->bbox_min, s->bbox_max);
    for (g_face *f = s->faces.first; f; f = f->solid_next) {
        if (texture) delvecut_apply_texture(s, f);
        g_room_add_face(room, f);
    }
    // Built after the loop so that the tree covers the faces just added.
    g_room_build_bbox_tree(room);
    return s;
}

// Makes the bottom layer as a closed box of height dy, then extrudes its top ly times. With y = 4
// and ly = 3, dy is 1 and three extrusions bring the top from 1 to 4. Cutting with cx = 1 gives
// three vertex columns, x / 2 apart.
g_solid *g_solid_make_grid_box(float x, float y, float z, int cx, int ly, int cz) {
    g_solid *s = g_solid_new();
    float dx = x / (float)(cx + 1), dy = y / (float)(ly + 1), dz = z / (float)(cz + 1);
    int cols = cx + 2, rows = cz + 2;
    std::vector<g_vertex *> bottom(rows * cols), top(rows * cols);
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            bottom[i * cols + j] = g_solid_add_vertex(s, {j * dx, 0.0f, i * dz});
            top[i * cols + j] = g_solid_add_vertex(s, {j * dx, dy, i * dz});
        }
    auto B = [&](int i, int j) { return bottom[i * cols + j]; };
    auto T = [&](int i, int j) { return top[i * cols + j]; };
    // Faces look into the box: the bottom up, the top down.
    for (int i = 0; i + 1 < rows; i++)
        for (int j = 0; j + 1 < cols; j++) {
            add_face(s, {B(i, j), B(i + 1, j), B(i + 1, j + 1), B(i, j + 1)});
            g_face *t = add_face(s, {T(i, j), T(i, j + 1), T(i + 1, j + 1), T(i + 1, j)});
            // The top faces are selected here so that the extrusions below act on them and on
            // nothing else.
            varray_push(s->selected_faces, t);
        }
    for (int j = 0; j + 1 < cols; j++) {
        add_face(s, {B(0, j), B(0, j + 1), T(0, j + 1), T(0, j)});
        int l = rows - 1;
        add_face(s, {B(l, j + 1), B(l, j), T(l, j), T(l, j + 1)});
    }
    for (int i = 0; i + 1 < rows; i++) {
        add_face(s, {B(i + 1, 0), B(i, 0), T(i, 0), T(i + 1, 0)});
        int l = cols - 1;
        add_face(s, {B(i, l), B(i + 1, l), T(i + 1, l), T(i, l)});
    }
    for (int layer = 0; layer < ly; layer++) {
        g_edit_extrude_selection(s);
        for (g_vertex *v : top)
            v->pos.y += dy;
    }
    g_edit_clear_face_selection(s);
    vector centre;
    g_solid_vertex_centroid(s, centre);
    return finish(s, centre);
}

// A box cut in half along its height: the floor is a right triangle with legs b and c, and the
// height is a. The point (b/2, a/2, c/2) moved to the origin lies on the slope.
g_solid *g_solid_make_wedge(float a, float b, float c) {
    g_solid *s = g_solid_new();
    g_vertex *o = g_solid_add_vertex(s, {0, 0, 0});
    g_vertex *bx = g_solid_add_vertex(s, {b, 0, 0});
    g_vertex *ay = g_solid_add_vertex(s, {0, a, 0});
    g_vertex *cz = g_solid_add_vertex(s, {0, 0, c});
    g_vertex *ba = g_solid_add_vertex(s, {b, a, 0});
    g_vertex *ac = g_solid_add_vertex(s, {0, a, c});
    add_face(s, {o, bx, ba, ay});  // z = 0
    add_face(s, {o, ay, ac, cz});  // x = 0
    add_face(s, {bx, cz, ac, ba}); // the slope
    add_face(s, {o, cz, bx});      // y = 0
    add_face(s, {ay, ba, ac});     // y = a
    return finish(s, {b * 0.5f, a * 0.5f, c * 0.5f});
}

g_face *g_face_make_ngon(int corners, float radius, float height) {
    g_face *f = g_face_create(default_attributes());
    // Corners run from +x towards +z, so the normal points down, along -y; six corners are 60
    // degrees apart.
    float t = 6.2831855f / (float)corners;
    for (int i = 0; i < corners; i++) {
        g_vertex *v = g_vertex_create({radius * std::cos(t * i), height, radius * std::sin(t * i)});
        g_face_add_corner(f, v, 0, 0, 0, 0);
    }
    g_face_calc_plane(f, nullptr);
    return f;
}

g_solid *g_solid_make_cylinder(int sides, float radius, float height, int segments) {
    g_solid *s = g_solid_new();
    g_face *cap = g_face_make_ngon(sides, radius, 0.0f);
    g_solid_add_face(s, cap);
    // The copy is taken before the extrusion, so it stays at y = 0 as the floor.
    g_solid_add_face(s, reversed_copy(cap));
    // The cap's normal points down, hence the minus sign to move it up. Height 6 with 2 segments
    // gives three steps of 2.
    vector step = cap->pl.normal * (-height / (float)(segments + 1));
    for (int i = 0; i <= segments; i++)
        g_solid_extrude_face(s, cap, step);
    return finish(s, {0, height * 0.5f, 0});
}

g_solid *g_solid_make_cone(int sides, float radius, float height) {
    g_solid *s = g_solid_new();
    g_face *ring = g_face_make_ngon(sides, radius, 0.0f);
    g_face *base = reversed_copy(ring);
    g_solid_add_face(s, base);
    g_vertex *apex = g_solid_add_vertex(s, {0, height, 0});
    std::vector<g_vertex *> v = ring_vertices(ring);
    for (size_t i = 0; i < v.size(); i++)
        add_face(s, {v[i], v[(i + 1) % v.size()], apex});
    // The ring served as a pattern and was not added to the solid; its vertices live on in the
    // base and the sides.
    g_face_free(ring);
    return finish(s, {0, height * 0.5f, 0});
}

g_solid *g_solid_make_disc(int sides, float radius) {
    g_solid *s = g_solid_new();
    g_face *f = g_face_make_ngon(sides, radius, 0.0f);
    g_solid_add_face(s, f);
    // Two opposite faces on the same vertices make the disc visible from both sides, with no
    // thickness.
    g_solid_add_face(s, reversed_copy(f));
    return finish(s, {0, 0, 0});
}

g_solid *g_solid_make_sphere(int sides, float radius, int rings) {
    // With no ring, front() and back() below would read an empty vector.
    if (rings < 1) return nullptr;
    g_solid *s = g_solid_new();
    float t = 6.2831855f / (float)(2 * rings + 2);
    std::vector<std::vector<g_vertex *>> ring_verts;
    std::vector<g_face *> ring_faces;
    for (int i = 1; i <= rings; i++) {
        // The added angle is three quarters of a turn, so d is radius * (1 - cos(i * t)), the
        // height above the south pole. With 3 rings t is 45 degrees: the first ring has d = 0.293
        // and r = 0.707 times the radius, the second d = r = radius.
        float d = radius * (std::sin(i * t + 4.712389f) + 1.0f);
        float r = std::sqrt(std::max(0.0f, radius * radius - (radius - d) * (radius - d)));
        g_face *f = g_face_make_ngon(sides, r, d);
        // The ring face joins the solid for a while so that its vertices come to belong to it.
        g_solid_add_face(s, f);
        ring_faces.push_back(f);
        ring_verts.push_back(ring_vertices(f));
    }
    size_t n = (size_t)sides;
    // Around each ring the corners run from +x towards +z; faces look in.
    for (size_t k = 0; k + 1 < ring_verts.size(); k++) {
        const auto &lo = ring_verts[k], &hi = ring_verts[k + 1];
        for (size_t i = 0; i < n; i++) {
            size_t j = (i + 1) % n;
            add_face(s, {lo[i], lo[j], hi[j], hi[i]});
        }
    }
    g_vertex *south = g_solid_add_vertex(s, {0, 0, 0});
    g_vertex *north = g_solid_add_vertex(s, {0, 2.0f * radius, 0});
    const auto &first = ring_verts.front(), &last = ring_verts.back();
    for (size_t i = 0; i < n; i++) {
        size_t j = (i + 1) % n;
        // South lists the ring corners backwards and north forwards, which turns both fans
        // inwards.
        add_face(s, {south, first[j], first[i]});
        add_face(s, {north, last[i], last[j]});
    }
    // The ring faces would cut the sphere into slices. They go last, when the bands and pole fans
    // already use their vertices.
    for (g_face *f : ring_faces)
        g_solid_delete_face(s, f, false);
    return finish(s, {0, radius, 0});
}
